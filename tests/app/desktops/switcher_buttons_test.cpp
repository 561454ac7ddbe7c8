// The desktop switcher: one numbered button per desktop with its tooltip,
// the current one in the active style; a real click switches, the wheel
// steps and wraps around; the buttons are rebuilt only when the number of
// desktops changes.

#include "desktops_fixture.h"

#include <optional>

#include "app/desktops/switcher_buttons.h"
#include "app/presentation/app_types.h"
#include "support/helper_process.h"
#include "support/message_loop.h"
#include "support/screen_input.h"
#include "xaml/markup/node.h"
#include "xaml/render/device.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"

namespace desktops_tests {
namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// The panel the switcher fills: a horizontal StackPanel with two empty styles, TaskButton and
// TaskButtonActive. Only their identity matters, since style() finds them again as resources and
// each button's style is compared with them.
constexpr std::string_view panel_markup =
    R"(<StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" )"
    R"(xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml" Orientation="Horizontal">)"
    R"(<StackPanel.Resources><Style x:Key="TaskButton" TargetType="Button"/>)"
    R"(<Style x:Key="TaskButtonActive" TargetType="Button"/></StackPanel.Resources></StackPanel>)";

// Two windows of this process, both listed on desktop 1 of four, and a parsed panel for the
// switcher's buttons; show() puts the panel in a topmost window of its own for real clicks.
class Switcher : public DesktopsTest {
protected:
    // One ThreadGraphics is shared by every test of the suite: made before the first test and
    // reset after the last.
    static void SetUpTestSuite() { graphics_.emplace(); }
    static void TearDownTestSuite() { graphics_.reset(); }

    void SetUp() override {
        DesktopsTest::SetUp();
        // Kept so TearDown can put the pointer back where it was after the real clicks moved it.
        GetCursorPos(&cursor_);
        app_types::register_all();
        // The settings come first, then both windows are listed, then create(): every test starts
        // with four desktops and A and B tracked on the first.
        set_settings(true, 4);
        list(a.hwnd());
        list(b.hwnd());
        create();
        auto parsed = node::parse_xaml(panel_markup);
        ASSERT_TRUE(parsed.ok());
        // The element is made from the parsed root's type, then given the markup, so the two style
        // resources exist before the first build().
        panel = Element::create(parsed->root->type);
        Element::apply_markup(panel, parsed->root, nullptr);
    }
    void TearDown() override {
        SetCursorPos(cursor_.x, cursor_.y);
        // Only show() makes a window. The pending messages are pumped so its destruction is
        // handled before the base fixture tears down.
        if (window) host::HostWindow::destroy(window);
        tests::pump_pending();
        DesktopsTest::TearDown();
    }

    // Each call fills or refreshes the panel from the current desktops; tests call it twice to see
    // what a second build keeps and what it makes anew.
    void build() { virtual_desktops::build_desktop_buttons(desktops, panel); }
    xaml::ElementList buttons() const { return Element::children(panel); }
    static Value value(const ElementPtr& element, xaml::PropertyId property) { return Element::get_value(element, property); }
    static std::string text_of(const ElementPtr& button) {
        const auto& ids = xaml::PropertyIds::get();
        // A button's content is a text element; a button without one gives an empty string, so a
        // comparison fails instead of crashing.
        const ElementPtr label = value(button, ids.content_control_content).as_element();
        return label ? value(label, ids.text_block_text).to_text() : std::string();
    }
    Value style(std::string_view name) const {
        // A missing resource gives a null value, which no button's style equals.
        return Element::find_resource(panel, xaml::ResourceKey::from_name(name)).value_or(Value::null());
    }
    // The panel in a window of its own.
    void show() {
        auto made = host::HostWindow::create(panel, {nullptr, "Switcher test", "TallowixSwitcherTest", WS_POPUP,
                                                     WS_EX_TOOLWINDOW}, false);
        ASSERT_TRUE(made.ok());
        window = *made;
        // Away from the top left corner, where other tests' windows wait
        // for no pointer to come.
        SetWindowPos(window->hwnd(), HWND_TOPMOST, 600, 560, 300, 30, SWP_NOACTIVATE | SWP_SHOWWINDOW);
        // Updated after the move so the layout gives the buttons their screen size before
        // centre_of reads it.
        host::HostWindow::update(window);
    }
    // A real click in the middle of the button, which must be the window's
    // there.
    void click(const ElementPtr& button) {
        const POINT at = centre_of(button);
        const HWND there = WindowFromPoint(at);
        wchar_t name[128] = {}, title[128] = {};
        GetClassNameW(there, name, 128);
        GetWindowTextW(there, title, 128);
        DWORD pid = 0;
        GetWindowThreadProcessId(there, &pid);
        // The click only goes ahead when the point is this window's. Otherwise the message names
        // the covering window's class, title and process, and the ASSERT returns before any click
        // can land on the other window.
        ASSERT_EQ(there, window->hwnd()) << "covered at " << at.x << "," << at.y << " by " << tlx::to_utf8(name)
                                         << " '" << tlx::to_utf8(title) << "' of "
                                         << (pid == GetCurrentProcessId() ? "this process" : "another process");
        SetCursorPos(at.x, at.y);
        tests::send_click(at.x, at.y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    }
    // The middle of a button on the screen.
    POINT centre_of(const ElementPtr& button) const {
        // The button's origin in the root's coordinates plus half its rendered size. For example,
        // an origin of (30,0) and a size of 30x30 give (45,15) in the client area, which is then
        // turned into screen coordinates.
        const auto origin = Element::transform_to_root(button).apply({0, 0});
        const auto size = Element::layout(button)->render_size;
        POINT point{static_cast<LONG>(origin.x + size.width / 2), static_cast<LONG>(origin.y + size.height / 2)};
        ClientToScreen(window->hwnd(), &point);
        return point;
    }

    // Both windows start on desktop 1, so switching away hides both and switching back shows both.
    OwnWindow a{L"TallowixDesktopsA", L"Window A"};
    OwnWindow b{L"TallowixDesktopsB", L"Window B"};
    ElementPtr panel;
    host::HostWindowPtr window;

private:
    POINT cursor_{};
    static inline std::optional<render::ThreadGraphics> graphics_;
};

// With B moved to index 2, the counts read 1, 0, 1, 0. The tag is the zero-based index and the
// label is one more; only the first, current desktop has the active style. Visibility 0 means the
// panel shows.
TEST_F(Switcher, OneNumberedButtonPerDesktopWithItsCount) {
    desktops->move_windows({b.hwnd()}, 2);
    build();
    const auto& ids = xaml::PropertyIds::get();
    EXPECT_EQ(value(panel, ids.ui_element_visibility), Value::enumeration(xaml::EnumType::Visibility, 0));
    const auto made = buttons();
    ASSERT_EQ(made.size(), 4u);
    const char* tips[] = {"Desktop 1 (1 windows)", "Desktop 2 (0 windows)", "Desktop 3 (1 windows)",
                          "Desktop 4 (0 windows)"};
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(value(made[i], ids.framework_element_tag), Value::int32(static_cast<std::int64_t>(i)));
        EXPECT_EQ(text_of(made[i]), std::to_string(i + 1));
        EXPECT_EQ(value(made[i], ids.framework_element_tool_tip).to_text(), tips[i]);
        EXPECT_EQ(value(made[i], ids.framework_element_style), style(i == 0 ? "TaskButtonActive" : "TaskButton"));
        EXPECT_EQ(value(made[i], ids.framework_element_min_width), Value::number(22)) << "before any layout";
    }
}

// Moving from desktop 0 to 3 keeps the same four elements and only swaps their styles. Six
// desktops replace every button, and a later build keeps all six even with the feature off.
TEST_F(Switcher, SwitchingRestylesAndACountChangeRebuilds) {
    build();
    const auto first = buttons();
    ASSERT_TRUE(desktops->switch_to(3, false, nullptr));
    build();
    EXPECT_EQ(buttons(), first) << "the same buttons, restyled";
    const auto& ids = xaml::PropertyIds::get();
    EXPECT_EQ(value(first[3], ids.framework_element_style), style("TaskButtonActive"));
    EXPECT_EQ(value(first[0], ids.framework_element_style), style("TaskButton"));

    set_settings(true, 6);
    build();
    const auto six = buttons();
    ASSERT_EQ(six.size(), 6u);
    for (std::size_t i = 0; i < six.size(); ++i) {
        EXPECT_EQ(value(six[i], ids.framework_element_tag), Value::int32(static_cast<std::int64_t>(i)));
        EXPECT_EQ(std::find(first.begin(), first.end(), six[i]), first.end()) << "made anew";
    }

    // Turned off: collapsed, still built and refreshed.
    set_settings(false, 6);
    build();
    EXPECT_EQ(value(panel, ids.ui_element_visibility), Value::enumeration(xaml::EnumType::Visibility, 2));
    EXPECT_EQ(buttons().size(), 6u);
}

TEST_F(Switcher, ARealClickSwitchesAndTheWheelStepsAround) {
    build();
    show();
    // show()'s ASSERTs only return from show(), so the test stops here when the window could not
    // be made.
    ASSERT_NO_FATAL_FAILURE();
    const auto made = buttons();
    ASSERT_EQ(made.size(), 4u);
    // After the layout the buttons are as wide as the panel is high, at least 20.
    build();
    const double height = Element::layout(panel)->render_size.height;
    ASSERT_GT(height, 0);
    EXPECT_EQ(value(made[0], xaml::PropertyIds::get().framework_element_width), Value::number(std::max(height, 20.0)));
    host::HostWindow::update(window);

    click(made[1]);
    // The click reaches the window through its messages, so the loop is pumped until the switch to
    // desktop 2 has happened; both windows then sit on desktop 1, hidden and journalled.
    ASSERT_TRUE(tests::pump_until([&] { return desktops->current() == 1; }, 30000));
    EXPECT_FALSE(a.visible());
    EXPECT_FALSE(b.visible());
    EXPECT_EQ(journalled_windows(), handles({a.hwnd(), b.hwnd()}));

    const auto wheel = [&](int delta) {
        const POINT at = centre_of(made[2]);
        // Sent straight to the window and handled before SendMessage returns, so current() is read
        // with no pumping. The lParam of WM_MOUSEWHEEL holds screen coordinates, which centre_of
        // gives.
        SendMessageW(window->hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(at.x, at.y));
    };
    wheel(-WHEEL_DELTA);  // toward the user: the next desktop
    EXPECT_EQ(desktops->current(), 2u);
    // From desktop 2, two more steps go to 3 and then wrap to 0 with four desktops.
    wheel(-WHEEL_DELTA);
    wheel(-WHEEL_DELTA);
    EXPECT_EQ(desktops->current(), 0u) << "past the last desktop comes the first";
    // Back on desktop 1, where A lives.
    EXPECT_TRUE(a.visible());
    wheel(WHEEL_DELTA);  // away from the user: the previous one, wrapping
    EXPECT_EQ(desktops->current(), 3u);
}

// The same with windows of other programs, whose hiding and showing
// happen in their own time.
TEST_F(Switcher, WindowsOfOtherProgramsGoAndComeBackWithTheirDesktop) {
    // Windows owned by helper processes rather than this one, started offscreen.
    std::vector<tests::HelperProcess> owners;
    for (const char* title : {"Other A", "Other B"}) {
        auto started = tests::HelperProcess::start("window_owner", {"--title", title, "--offscreen"});
        ASSERT_TRUE(started.ok()) << started.error().message;
        owners.push_back(std::move(*started));
    }
    const HWND first = owners[0].window("hwnd");
    const HWND second = owners[1].window("hwnd");
    list(first);
    list(second);
    // Without this refresh the two new windows are not tracked; four means A, B and both helpers'
    // windows.
    desktops->on_windows_changed();
    ASSERT_EQ(desktops->tracked_count(), 4u);
    build();
    show();
    ASSERT_NO_FATAL_FAILURE();
    const auto made = buttons();

    click(made[1]);
    ASSERT_TRUE(tests::pump_until([&] { return !IsWindowVisible(first) && !IsWindowVisible(second); }, 30000));
    // One flag per hidden window, each true: every window was in the journal by the time it was
    // hidden.
    EXPECT_EQ(journalled_at_hide, (std::vector<bool>(4, true)));
    std::vector<std::uint64_t> listed;
    for (const auto& entry : journal()) {
        const HWND window = virtual_desktops::window_of(entry);
        // A and B are journalled too; only the helpers' entries are checked, against their owner's
        // process id and start time.
        if (window != first && window != second) continue;
        listed.push_back(entry.window);
        const auto identity = virtual_desktops::window_identity(window);
        ASSERT_TRUE(identity);
        EXPECT_EQ(entry.process_id, identity->process_id);
        EXPECT_EQ(entry.process_id, owners[window == first ? 0 : 1].pid());
        EXPECT_EQ(entry.process_start, identity->process_start);
    }
    EXPECT_EQ(listed.size(), 2u);

    click(made[0]);
    ASSERT_TRUE(tests::pump_until([&] { return IsWindowVisible(first) && IsWindowVisible(second); }, 30000));
    // The refresh sees them all visible and deletes the journal.
    EXPECT_TRUE(tests::pump_until([&] { return !journal_exists(); }, 30000));
}

TEST_F(Switcher, TheWheelOverTheOnlyDesktopDoesNothing) {
    set_settings(true, 1);
    build();
    ASSERT_EQ(buttons().size(), 1u);
    xaml::EventArgs args;
    // The handler is called by name with empty event args; with one desktop a step lands on that
    // same desktop, and the event is still marked handled.
    virtual_desktops::run_button_handler(desktops, "DesktopButton_OnMouseWheel", buttons()[0], args);
    EXPECT_TRUE(args.handled);
    EXPECT_EQ(desktops->current(), 0u);
    EXPECT_TRUE(a.visible());
}

TEST_F(Switcher, AnAttachedPanelFollowsTheDesktopsAndItsMenuGathers) {
    // Once attached, the panel follows the desktops and the settings on its own: moving windows,
    // switching and changing the count all update it with no build().
    virtual_desktops::attach_desktop_switcher(panel, desktops);
    const auto& ids = xaml::PropertyIds::get();
    const auto made = buttons();
    ASSERT_EQ(made.size(), 4u);
    // Index 3 is the fourth desktop, hence the "Desktop 4 (1 windows)" tooltip.
    desktops->move_windows({b.hwnd()}, 3);
    EXPECT_EQ(value(made[3], ids.framework_element_tool_tip).to_text(), "Desktop 4 (1 windows)") << "told by the desktops";
    ASSERT_TRUE(desktops->switch_to(2, false, nullptr));
    EXPECT_EQ(value(made[2], ids.framework_element_style), style("TaskButtonActive"));
    set_settings(true, 5);
    EXPECT_EQ(buttons().size(), 5u) << "told by the settings";

    // The panel's menu: one item that brings every window here.
    const ElementPtr menu = value(panel, ids.framework_element_context_menu).as_element();
    ASSERT_TRUE(menu);
    const xaml::ValueList items = Element::items(menu);
    ASSERT_EQ(items.size(), 1u);
    const ElementPtr gather = items[0].as_element();
    ASSERT_TRUE(gather);
    EXPECT_EQ(Element::get_value(gather, types::find_member(gather->type_id(), "Header")->property).to_text(),
              "_Show All Windows on This Desktop");
    // A Click event raised by hand on the menu item. Gathering brings A and B to the current
    // desktop, index 2, so the five counts read 0, 0, 2, 0, 0.
    xaml::EventArgs click;
    click.name = xaml::make_text("Click");
    click.source = gather;
    Element::raise_event(gather, click);
    EXPECT_TRUE(a.visible());
    EXPECT_TRUE(b.visible());
    EXPECT_EQ(desktops->window_counts(), (std::vector<std::size_t>{0, 0, 2, 0, 0}));

    // Once the panel is gone its subscriptions are too.
    EXPECT_TRUE(desktops->has_subscribers());
    // Disconnecting drops both subscriptions: the desktops report none, and a new count of 3
    // leaves the child count as it was.
    Element::disconnect_subtree(panel);
    EXPECT_FALSE(desktops->has_subscribers());
    const std::size_t children = Element::child_count(panel);
    set_settings(true, 3);
    EXPECT_EQ(Element::child_count(panel), children) << "no settings subscription left";
}

TEST(SwitcherTags, TheTagNamesTheDesktop) {
    // Whole int32 values and numbers map directly to the index. Negatives, NaN, strings and null
    // give 0, and 1e300 is capped at the largest size_t.
    const std::pair<Value, std::size_t> cases[] = {
        {Value::int32(2), 2},
        {Value::number(3.0), 3},
        {Value::number(-4.0), 0},
        {Value::int32(-1), 0},
        {Value::number(std::nan("")), 0},
        {Value::number(1e300), std::numeric_limits<std::size_t>::max()},
        {Value::string("2"), 0},
        {Value::null(), 0},
    };
    for (const auto& [tag, index] : cases) EXPECT_EQ(virtual_desktops::tag_index(tag), index) << tag.to_text();
}

}  // namespace
}  // namespace desktops_tests
