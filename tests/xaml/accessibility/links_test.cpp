// Hyperlinks in texts as a screen reader meets them: listed after their
// text as links named by their own text, placed where their text is drawn,
// found by a hit test there, and followed by their default action as a
// click on them follows them.

#include <gtest/gtest.h>

#include <cmath>

#include "accessibility_support.h"
#include "support/message_loop.h"

namespace {

using namespace accessibility_test;
using Lines = std::vector<std::string>;

constexpr std::uint32_t link_state = STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_LINKED;

// "Para" holds two links (the first with a bold word inside) and a link of
// blank text; "Wrapped" a link that runs over two lines; the links inside
// a button and in a collapsed text are never reached. "Cover", when shown,
// lies over "Para".
const std::string links_scene = face_scene(R"(
  <TextBlock x:Name="Intro" Text="Read this" Canvas.Left="10" Canvas.Top="10" Width="200" Height="20"/>
  <TextBlock x:Name="Para" Canvas.Left="10" Canvas.Top="40" Width="380" Height="20">See <Hyperlink x:Name="Site"
    NavigateUri="https://example.org/">our <Bold>site</Bold></Hyperlink> or <Hyperlink x:Name="Folder">the folder</Hyperlink><Hyperlink
    x:Name="Blank"> </Hyperlink></TextBlock>
  <TextBlock x:Name="Wrapped" TextWrapping="Wrap" Canvas.Left="10" Canvas.Top="70" Width="90" Height="60"><Hyperlink
    x:Name="Long">a link that is far too long for one line</Hyperlink></TextBlock>
  <Button x:Name="Holder" Template="{StaticResource Face}" Canvas.Left="10" Canvas.Top="140" Width="80" Height="20">
    <TextBlock><Hyperlink x:Name="InButton">inside</Hyperlink></TextBlock>
  </Button>
  <TextBlock x:Name="Gone" Visibility="Collapsed" Canvas.Left="100" Canvas.Top="140"><Hyperlink
    x:Name="Hidden">hidden</Hyperlink></TextBlock>
  <Border x:Name="Cover" Background="Red" Visibility="Collapsed" Canvas.Left="0" Canvas.Top="35" Width="400"
          Height="30"/>
)");

class AccessibleLinks : public AccessibilityTest {
protected:
    void SetUp() override {
        AccessibilityTest::SetUp();
        host::install();  // the text positions a press on a link is found by
    }
    // An element's box in screen pixels.
    static RECT screen_box(const HostWindowPtr& window, const ElementPtr& element) {
        const Size size = Element::layout(element)->render_size;
        const Point a = host::HostWindow::to_screen(window, element, {0, 0});
        const Point b = host::HostWindow::to_screen(window, element, {size.width, size.height});
        return RECT{std::lround(a.x), std::lround(a.y), std::lround(b.x), std::lround(b.y)};
    }
    static ElementPtr link(const ElementPtr& root, const char* name) {
        const ElementPtr found = Element::lookup_name(root, name);
        EXPECT_TRUE(found) << name;
        return found;
    }
    static VARIANT child_of(const ElementPtr& element) {
        return child_var(static_cast<std::int32_t>(id_of(element)));
    }
    static RECT location(const tlx::ComPtr<IAccessible>& object, const ElementPtr& element) {
        long left = 0, top = 0, width = 0, height = 0;
        EXPECT_EQ(object->accLocation(&left, &top, &width, &height, child_of(element)), S_OK);
        return RECT{left, top, left + width, top + height};
    }
    static std::int32_t hit_id(const tlx::ComPtr<IAccessible>& object, long x, long y) {
        VARIANT hit;
        VariantInit(&hit);
        EXPECT_EQ(object->accHitTest(x, y, &hit), S_OK);
        return V_VT(&hit) == VT_I4 ? V_I4(&hit) : -1;
    }
};

TEST_F(AccessibleLinks, EachLinkIsListedAfterItsTextWithItsRoleNameStateAndAction) {
    const ElementPtr root = view(links_scene);
    const HostWindowPtr window = show(root, 400, 200);
    const auto object = object_of(window);
    ASSERT_TRUE(object);

    const std::vector<std::uint32_t> expected_ids = {id_of(find(root, "Intro")), id_of(link(root, "Site")),
                                                     id_of(link(root, "Folder")), id_of(link(root, "Long")),
                                                     id_of(find(root, "Holder"))};
    EXPECT_EQ(accessibility::window_child_ids(window->hwnd()), expected_ids);
    long count = 0;
    ASSERT_EQ(object->get_accChildCount(&count), S_OK);
    EXPECT_EQ(count, 5);

    struct Expected {
        const char* element;
        std::string name;
        std::int32_t role;
        std::uint32_t state;
        std::string action;
    };
    const Expected cases[] = {
        {"Intro", "Read this", 41, STATE_SYSTEM_READONLY, "<S_FALSE>"},
        {"Site", "our site", 30, link_state, "Jump"},
        {"Folder", "the folder", 30, link_state, "Jump"},
        {"Long", "a link that is far too long for one line", 30, link_state, "Jump"},
    };
    for (const Expected& e : cases) {
        const VARIANT child = child_of(link(root, e.element));
        BSTR b = nullptr;
        ASSERT_EQ(object->get_accName(child, &b), S_OK) << e.element;
        EXPECT_EQ(take_text(b), e.name) << e.element;
        VARIANT v;
        ASSERT_EQ(object->get_accRole(child, &v), S_OK) << e.element;
        EXPECT_EQ(V_I4(&v), e.role) << e.element;
        ASSERT_EQ(object->get_accState(child, &v), S_OK) << e.element;
        EXPECT_EQ(static_cast<std::uint32_t>(V_I4(&v)), e.state) << e.element << std::hex << " 0x" << V_I4(&v);
        const HRESULT hr = object->get_accDefaultAction(child, &b);
        EXPECT_EQ(hr == S_FALSE ? (SysFreeString(b), std::string("<S_FALSE>")) : take_text(b), e.action) << e.element;
        EXPECT_EQ(object->get_accValue(child, &b), S_FALSE) << e.element;
        EXPECT_EQ(object->get_accDescription(child, &b), S_OK) << e.element;
        EXPECT_EQ(b, nullptr) << e.element;
    }

    // Links a client cannot reach: blank, inside a button, in a collapsed
    // text; the ids such elements hold address nothing.
    for (const char* name : {"Blank", "InButton", "Hidden"}) {
        BSTR b = nullptr;
        EXPECT_EQ(object->get_accName(child_of(link(root, name)), &b), E_INVALIDARG) << name;
    }

    // A focused link is the focus a client reads, and focusing it through
    // the client works as for any control.
    focus::set_focus(link(root, "Site"));
    VARIANT focused;
    ASSERT_EQ(object->get_accFocus(&focused), S_OK);
    ASSERT_EQ(V_VT(&focused), VT_I4);
    EXPECT_EQ(V_I4(&focused), static_cast<std::int32_t>(id_of(link(root, "Site"))));
    EXPECT_EQ(object->accSelect(SELFLAG_TAKEFOCUS, child_of(link(root, "Folder"))), S_OK);
    EXPECT_EQ(focus::focused_element(root), link(root, "Folder"));
    VARIANT state;
    ASSERT_EQ(object->get_accState(child_of(link(root, "Folder")), &state), S_OK);
    EXPECT_EQ(static_cast<std::uint32_t>(V_I4(&state)), link_state | STATE_SYSTEM_FOCUSED);

    // A collapsed text takes its links out of the list.
    const auto site_id = static_cast<std::int32_t>(id_of(link(root, "Site")));
    Element::set_property_by_name(find(root, "Para"), "Visibility", Value::enumeration(EnumType::Visibility, 2));
    settle(window);
    BSTR b = nullptr;
    EXPECT_EQ(object->get_accName(child_var(site_id), &b), E_INVALIDARG);
    const std::vector<std::uint32_t> left = {id_of(find(root, "Intro")), id_of(link(root, "Long")),
                                             id_of(find(root, "Holder"))};
    EXPECT_EQ(accessibility::window_child_ids(window->hwnd()), left);
}

// A link's location is the box of its own text, every line of it, inside
// its text's box; a hit test there finds the link, and beside the text
// finds no link.
TEST_F(AccessibleLinks, ALinkIsWhereItsTextIsDrawn) {
    const ElementPtr root = view(links_scene);
    const HostWindowPtr window = show(root, 400, 200);
    place_window(window, 30, 40, 400, 200);
    settle(window);
    const auto object = object_of(window);
    ASSERT_TRUE(object);

    const RECT para = screen_box(window, find(root, "Para"));
    const RECT site = location(object, link(root, "Site"));
    const RECT folder = location(object, link(root, "Folder"));
    for (const RECT& r : {site, folder}) {
        EXPECT_GT(r.right - r.left, 10);
        EXPECT_GT(r.bottom - r.top, 5);
        EXPECT_GE(r.left, para.left);
        EXPECT_LE(r.right, para.right);
        EXPECT_GE(r.top, para.top);
        EXPECT_LE(r.bottom, para.bottom);
    }
    // "See " comes before the first link, " or " between the two.
    EXPECT_GT(site.left, para.left + 5);
    EXPECT_GT(folder.left, site.right + 5);
    EXPECT_LT(folder.right, para.right - 50) << "the text ends well before its box";

    // Over two lines: as tall as two lines, narrower than its text block.
    const RECT wrapped = screen_box(window, find(root, "Wrapped"));
    const RECT long_link = location(object, link(root, "Long"));
    EXPECT_GT(long_link.bottom - long_link.top, 2 * (site.bottom - site.top) - 2);
    EXPECT_LE(long_link.right, wrapped.right);
    EXPECT_GE(long_link.left, wrapped.left);

    const auto middle_of = [](const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
    const POINT on_site = middle_of(site), on_folder = middle_of(folder);
    EXPECT_EQ(hit_id(object, on_site.x, on_site.y), static_cast<std::int32_t>(id_of(link(root, "Site"))));
    EXPECT_EQ(hit_id(object, on_folder.x, on_folder.y), static_cast<std::int32_t>(id_of(link(root, "Folder"))));
    EXPECT_EQ(hit_id(object, para.left + 2, on_site.y), 0) << "on \"See\", text that is no link and not listed";
    EXPECT_EQ(hit_id(object, para.right - 5, on_site.y), 0) << "past the end of the text";
}

// The default action clicks the link's text through the window's mouse
// handling, later: the link's Click, then its RequestNavigate with the
// address, as a real click gives them. A disabled link is refused; one
// covered by another element, or whose text went away, is left alone.
TEST_F(AccessibleLinks, TheDefaultActionFollowsTheLinkAsAClickDoes) {
    const ElementPtr root = view(links_scene);
    const HostWindowPtr window = show(root, 400, 200);
    const auto object = object_of(window);
    ASSERT_TRUE(object);
    Lines followed;
    Element::add_handler(root, "Click", [&](const ElementPtr&, EventArgs& args) {
        followed.push_back(*Element::name(args.source) + ":Click");
    });
    Element::add_handler(root, "RequestNavigate", [&](const ElementPtr&, EventArgs& args) {
        followed.push_back(*Element::name(args.source) + ":" + *args.payload.as_string());
    });
    EventLog presses;
    presses.watch(root, {"PreviewMouseLeftButtonDown", "PreviewMouseLeftButtonUp"});

    EXPECT_EQ(object->accDoDefaultAction(child_of(link(root, "Site"))), S_OK);
    EXPECT_EQ(object->accDoDefaultAction(child_of(link(root, "Long"))), S_OK);
    EXPECT_EQ(followed, Lines{}) << "followed inside the client's call";
    tests::pump_pending();
    EXPECT_EQ(followed, (Lines{"Site:Click", "Site:https://example.org/", "Long:Click"}));
    EXPECT_EQ(presses.take().size(), 4u) << "two presses and releases of the window's own mouse handling";
    followed.clear();

    // A link whose text block is disabled is disabled itself.
    const ElementPtr para = find(root, "Para");
    Element::set_property_by_name(para, "IsEnabled", Value::boolean(false));
    EXPECT_EQ(object->accDoDefaultAction(child_of(link(root, "Folder"))), E_INVALIDARG);
    Element::set_property_by_name(para, "IsEnabled", Value::boolean(true));

    // Disabled after the action was asked for: nothing.
    EXPECT_EQ(object->accDoDefaultAction(child_of(link(root, "Folder"))), S_OK);
    Element::set_property_by_name(para, "IsEnabled", Value::boolean(false));
    tests::pump_pending();
    EXPECT_EQ(followed, Lines{});
    Element::set_property_by_name(para, "IsEnabled", Value::boolean(true));

    // A border laid over the text block covers the link.
    const ElementPtr cover = find(root, "Cover");
    Element::set_property_by_name(cover, "Visibility", Value::enumeration(EnumType::Visibility, 0));
    settle(window);
    EXPECT_EQ(object->accDoDefaultAction(child_of(link(root, "Folder"))), S_OK);
    tests::pump_pending();
    EXPECT_EQ(followed, Lines{}) << "covered";
    Element::set_property_by_name(cover, "Visibility", Value::enumeration(EnumType::Visibility, 2));
    settle(window);
    EXPECT_EQ(object->accDoDefaultAction(child_of(link(root, "Folder"))), S_OK);
    tests::pump_pending();
    EXPECT_EQ(followed, Lines{"Folder:Click"});
}

}  // namespace
