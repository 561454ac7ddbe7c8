// The taskbar's view ("Taskbar.xaml") built as the taskbar builds its root,
// over "English" and the "System" theme: it applies without a problem,
// connects the handler names the taskbar answers, holds its named parts in
// order and docks them by edge, lets its controls reach their taskbar and
// services, gives every menu its own copies of the shared items, binds its
// settings both ways and scales its content by TaskbarScale.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/presentation/app_types.h"
#include "app/presentation/settings_bridge.h"
#include "base/text.h"
#include "look_fixture.h"
#include "xaml/markup/node.h"
#include "xaml/popup/context_menu.h"
#include "xaml/styling/property_bag.h"
#include "xaml/types/graphics.h"
#include "xaml/tree/stored_value.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace {

using tests::Bar;
using tests::Connection;
using tests::Edge;
using tests::LookFixture;
using tests::named;
using tests::value_of;
using xaml::Element;
using xaml::ElementPtr;
using xaml::EnumType;
using xaml::Value;

// Member 2 of Visibility. visibility_of reports every other member, Hidden included, as "Visible".
constexpr std::uint8_t visibility_collapsed = 2;

std::string visibility_of(const ElementPtr& element) {
    return value_of(element, "Visibility").enum_member(EnumType::Visibility) == visibility_collapsed ? "Collapsed" : "Visible";
}

// The view's text as the executable carries it.
std::string_view view_text() {
    // Takes the first embedded view named exactly Taskbar.xaml. When there is none, an empty view
    // is returned, so the byte-order-mark check fails too.
    for (const assets::EmbeddedFile& file : app_types::embedded_views())
        if (file.name == "Taskbar.xaml")
            return {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()};
    ADD_FAILURE() << "the executable carries no Taskbar.xaml";
    return {};
}

// The entries of a menu or menu item.
std::vector<ElementPtr> entries(const ElementPtr& menu) {
    std::vector<ElementPtr> out;
    // A null menu, such as a missed item_of result, gives no entries instead of crashing.
    if (!menu) return out;
    // Items that are not elements are skipped, so indexes here count only element entries.
    for (const Value& item : Element::items(menu))
        if (ElementPtr element = item.as_element()) out.push_back(std::move(element));
    return out;
}

// A menu's entries: the header's text, "-" for a separator.
std::vector<std::string> headers(const ElementPtr& menu) {
    std::vector<std::string> out;
    for (const ElementPtr& item : entries(menu)) {
        // Unlike an exact name match, any subtype of Separator also counts as a separator here.
        if (types::is_subtype_named(item->type_id(), "Separator")) {
            out.push_back("-");
            continue;
        }
        const Value header = value_of(item, "Header");
        // "?" marks a header that is not a string.
        out.push_back(header.as_string() ? *header.as_string() : "?");
    }
    return out;
}

// The menu item whose header is the text, among the menu's entries.
ElementPtr item_of(const ElementPtr& menu, std::string_view header) {
    // Returns the first matching entry. The match is exact, access-key underscores included.
    for (const ElementPtr& item : entries(menu)) {
        if (types::is_subtype_named(item->type_id(), "Separator")) continue;
        const Value h = value_of(item, "Header");
        if (h.as_string() && *h.as_string() == header) return item;
    }
    ADD_FAILURE() << "no menu item " << header;
    return nullptr;
}

// Each test gets its own LookFixture, so the bars and settings it builds stay within that test.
class TaskbarView : public testing::Test {
protected:
    LookFixture look;
};

TEST_F(TaskbarView, IsReadAndAppliedWithoutAProblem) {
    const std::string_view text = view_text();
    // The view must start with a UTF-8 byte-order mark, which is removed before parsing.
    EXPECT_TRUE(text.starts_with(tlx::utf8_bom)) << "the view begins with a byte-order mark";
    const auto parsed = node::parse_xaml(text.substr(tlx::utf8_bom.size()), "Taskbar.xaml");
    ASSERT_TRUE(parsed);
    // Every parse diagnostic is a failure, warnings included.
    for (const xaml::Diagnostic& d : parsed->diagnostics) ADD_FAILURE() << "parse: " << d.display();
    EXPECT_EQ(types::type_name(parsed->root->type), "Orlinder.AppBar.AppBarWindow");
    ASSERT_TRUE(parsed->root->class_name);
    EXPECT_EQ(*parsed->root->class_name, "Tallowin.Taskbar");

    // Each edge's bar is built on its own and must apply without diagnostics.
    for (const Edge edge : {Edge::Bottom, Edge::Left, Edge::Top, Edge::Right}) {
        const Bar bar = look.build_bar(edge);
        for (const xaml::Diagnostic& d : bar.diagnostics) ADD_FAILURE() << "apply: " << d.display();
        // The window's own attributes.
        const Value title = value_of(bar.root, "Title");
        EXPECT_EQ(title.as_string() ? *title.as_string() : "", "Tallowix") << "the language's title";
        EXPECT_EQ(value_of(bar.root, "Left").as_number(), 0);
        EXPECT_EQ(value_of(bar.root, "AllowDrop").as_bool(), true);
    }
}

TEST_F(TaskbarView, ConnectsTheHandlersTheTaskbarAnswers) {
    const Bar bar = look.build_bar(Edge::Bottom);
    // Copied, so the sorting below leaves the connector's own list unchanged.
    std::vector<Connection> connected = bar.connector->connections;
    // The toolbar submenu's items, one set for each menu that lists it.
    const std::vector<Connection> toolbars = {{"", "Click", "DesktopToolbarMenuItem_OnClick"},
                                              {"", "Click", "LinksToolbarMenuItem_OnClick"},
                                              {"", "Click", "FolderToolbarMenuItem_OnClick"},
                                              {"", "Click", "NewToolbarMenuItem_OnClick"}};
    std::vector<Connection> expected = {
        {"", "LocationChanged", "Taskbar_OnLocationChanged"},
        {"", "SizeChanged", "Taskbar_OnSizeChanged"},
        {"", "MouseLeftButtonDown", "Taskbar_OnMouseLeftButtonDown"},
        {"", "MouseMove", "Taskbar_MouseMove"},
        {"", "Deactivated", "Taskbar_Deactivated"},
        {"FolderToolbarButton", "Click", "FolderToolbarButton_OnClick"},
        // The bar's menu.
        {"", "Opened", "ContextMenu_Opened"},
        {"", "Click", "TaskManagerMenuItem_OnClick"},
        {"SearchWindowsMenuItem", "Click", "SearchWindowsMenuItem_OnClick"},
        {"UpdateAvailableMenuItem", "Click", "UpdateAvailableMenuItem_OnClick"},
        {"", "Click", "PropertiesMenuItem_OnClick"},
        {"RestartMenuItem", "Click", "RestartMenuItem_Click"},
        {"", "Click", "ExitMenuItem_OnClick"},
        // The tray's menu.
        {"", "Click", "SetTimeMenuItem_OnClick"},
        {"", "Click", "CopyDateTimeMenuItem_OnClick"},
        {"", "Click", "CustomizeNotificationsMenuItem_OnClick"},
        {"", "Click", "TaskManagerMenuItem_OnClick"},
        {"", "Click", "PropertiesMenuItem_OnClick"},
        {"", "Click", "ExitMenuItem_OnClick"},
    };
    expected.insert(expected.end(), toolbars.begin(), toolbars.end());
    expected.insert(expected.end(), toolbars.begin(), toolbars.end());
    // Sorting both lists by handler, then event, then element makes the comparison ignore
    // connection order but not counts. For example, TaskManagerMenuItem_OnClick with no element
    // must appear exactly twice, once for each menu.
    const auto order = [](const Connection& a, const Connection& b) {
        return std::tie(a.handler, a.event, a.element) < std::tie(b.handler, b.event, b.element);
    };
    std::sort(connected.begin(), connected.end(), order);
    std::sort(expected.begin(), expected.end(), order);
    EXPECT_EQ(connected, expected);
}

TEST_F(TaskbarView, HoldsItsNamedPartsInOrder) {
    const Bar bar = look.build_bar(Edge::Bottom);
    // The content control's Content is the DockPanel whose children are the bar's parts.
    const ElementPtr content = named(bar.root, "TaskbarContentControl");
    ASSERT_TRUE(content);
    const ElementPtr dock = value_of(content, "Content").as_element();
    ASSERT_TRUE(dock);
    EXPECT_EQ(types::type_name(dock->type_id()), "DockPanel");
    std::vector<std::string> parts;
    for (const ElementPtr& child : Element::children(dock)) {
        // An unnamed child gets an empty name, so its line starts with a space.
        const xaml::SharedText name = Element::name(child);
        parts.push_back(std::string(name ? *name : "") + " " + std::string(types::type_name(child->type_id())) + " " +
                        visibility_of(child));
    }
    EXPECT_EQ(parts, (std::vector<std::string>{
                         "FocusDummyButton Button Collapsed",
                         "StartButton Tallowin.Controls.StartButton Visible",
                         "ShowDesktopButtonTray Tallowin.Controls.ShowDesktopButton Collapsed",
                         "TrayGroup GroupBox Visible",
                         "DesktopSwitcherPanel StackPanel Collapsed",
                         // The toolbars take the room the trailing end leaves.
                         "QuickLaunchToolbar Tallowin.Controls.Toolbar Collapsed",
                         "FolderToolbarButton Button Collapsed",  // no folder toolbar yet
                         "InputLanguage Tallowin.Controls.InputLanguage Visible",
                         "TaskList Tallowin.Controls.TaskList Visible",
                     }));
    // The tray: the clock docked at its trailing end, then the notification
    // area in the room left beside it.
    const ElementPtr tray = value_of(named(bar.root, "TrayGroup"), "Content").as_element();
    ASSERT_TRUE(tray);
    std::vector<std::string> tray_parts;
    for (const ElementPtr& child : Element::children(tray)) tray_parts.emplace_back(types::type_name(child->type_id()));
    EXPECT_EQ(tray_parts, (std::vector<std::string>{"Tallowin.Controls.Clock", "Tallowin.Controls.NotifyIconList"}));
    // The style of the window and of its content come from the theme.
    EXPECT_TRUE(Element::applied_style(bar.root));
    EXPECT_TRUE(Element::applied_style(content));
}

TEST_F(TaskbarView, ControlsReachTheirTaskbarAndTheServices) {
    const Bar bar = look.build_bar(Edge::Bottom);
    // Each listed control's Host must be the bar's root window itself, compared by pointer.
    for (const char* control : {"StartButton", "QuickLaunchToolbar", "InputLanguage", "TaskList"})
        EXPECT_EQ(value_of(named(bar.root, control), "Host").as_element(), bar.root) << control;

    // The taskbar's data context hands the services to the controls.
    struct Service {};
    const auto tasks = std::make_shared<Service>();
    const auto area = std::make_shared<Service>();
    const auto context = xaml::PropertyBag::create();
    context->set("Tasks", Value::from_object(tasks));
    context->set("TasksService", Value::from_object(tasks));
    context->set("NotificationArea", Value::from_object(area));
    // Set at the local layer on the root only. The controls must reach these objects through the
    // root's data context.
    Element::set_value(bar.root, xaml::PropertyIds::get().framework_element_data_context, xaml::layer::local,
                       Value::from_object(context));
    // downcast_object must return the very object that was placed in the context.
    EXPECT_EQ(value_of(named(bar.root, "TaskList"), "Tasks").downcast_object<Service>(), tasks);
    EXPECT_EQ(value_of(named(bar.root, "ShowDesktopButtonTray"), "TasksService").downcast_object<Service>(), tasks);
    EXPECT_EQ(value_of(named(bar.root, "NotifyIconList"), "NotificationArea").downcast_object<Service>(), area);
}

struct DockCase {
    Edge edge;
    std::uint8_t leading, trailing;  // Dock members: Left 0, Top 1, Right 2, Bottom 3
    std::uint8_t orientation;        // of the stacked parts: Horizontal 0, Vertical 1
};

TEST_F(TaskbarView, DocksItsPartsAtTheEndsOfTheBar) {
    // Horizontal bars dock leading parts Left (0) and trailing parts Right (2). Vertical bars use
    // Top (1) and Bottom (3), and their stacked parts run vertically.
    const DockCase cases[] = {{Edge::Bottom, 0, 2, 0}, {Edge::Top, 0, 2, 0}, {Edge::Left, 1, 3, 1}, {Edge::Right, 1, 3, 1}};
    const auto check = [](const Bar& bar, const DockCase& c) {
        for (const char* part : {"StartButton", "QuickLaunchToolbar", "FolderToolbarButton", "InputLanguage"})
            EXPECT_EQ(value_of(named(bar.root, part), "DockPanel.Dock").enum_member(EnumType::Dock), c.leading) << part;
        for (const char* part : {"ShowDesktopButtonTray", "TrayGroup", "DesktopSwitcherPanel"})
            EXPECT_EQ(value_of(named(bar.root, part), "DockPanel.Dock").enum_member(EnumType::Dock), c.trailing)
                << part;
        EXPECT_EQ(value_of(named(bar.root, "DesktopSwitcherPanel"), "Orientation").enum_member(EnumType::Orientation),
                  c.orientation);
        EXPECT_EQ(value_of(named(bar.root, "Clock"), "DockPanel.Dock").enum_member(EnumType::Dock), c.trailing)
            << "the clock at the tray's trailing end";
    };
    for (const DockCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.edge));
        check(look.build_bar(c.edge), c);
    }

    // A bar moved to another edge: the taskbar writes the setting and the
    // window's edge and orientation, and the parts follow.
    const Bar bar = look.build_bar(Edge::Bottom);
    // The setting, the window's AppBarEdge and its Orientation are changed in that order on a bar
    // built for Bottom. The parts must then match the Left case, cases[2].
    tests::change_settings([](zq_settings::SettingsEdit& e) { e.set_edge(zq_settings::AppBarEdge::Left); });
    Element::set_property_by_name(bar.root, "AppBarEdge", Value::enumeration(EnumType::AppBarEdge, 0));
    Element::set_property_by_name(bar.root, "Orientation", Value::enumeration(EnumType::Orientation, 1));
    SCOPED_TRACE("moved to the left edge");
    check(bar, cases[2]);
}

// A bar torn down leaves nothing watching the settings, the items nested
// in its menus (which were never opened) included.
TEST(TaskbarViewTearDown, LeavesNoSettingsSubscriptionsBehind) {
    // Counted before any bar exists, so the count after teardown can be compared with a baseline
    // that includes other subscriptions.
    const auto bridge = settings_bridge::thread_bridge();
    const std::size_t before = bridge->subscription_count();
    std::vector<xaml::ElementWeak> nested;
    {
        LookFixture look;
        const Bar bar = look.build_bar(Edge::Bottom);
        // Collects the items one level inside each entry of both menus, such as the Toolbars
        // submenu's items. They are held as weak pointers so that the test's holding them does not
        // keep them alive.
        for (const ElementPtr& menu : {popup::context_menu_of(bar.root),
                                       popup::context_menu_of(named(bar.root, "TrayGroup"))}) {
            ASSERT_TRUE(menu);
            for (const xaml::Value& item : Element::items(menu))
                if (const ElementPtr element = item.as_element())
                    for (const xaml::Value& inner : Element::items(element))
                        if (const ElementPtr inner_element = inner.as_element()) nested.emplace_back(inner_element);
        }
        // While the bar lives, it adds subscriptions.
        EXPECT_GT(bridge->subscription_count(), before);
    }
    // Without this check, an empty list would let the expiry loop pass without testing anything.
    EXPECT_FALSE(nested.empty());
    // The fixture and bar are gone at this point, so every subscription they made must have been
    // removed and every nested item freed.
    EXPECT_EQ(bridge->subscription_count(), before);
    for (std::size_t i = 0; i < nested.size(); ++i) EXPECT_TRUE(nested[i].expired()) << i;
}

TEST_F(TaskbarView, EveryMenuHasItsOwnCopiesOfTheSharedItems) {
    // Set before building, so the Exit item starts visible.
    tests::change_settings([](zq_settings::SettingsEdit& e) { e.set_show_exit_menu_item(true); });
    const Bar bar = look.build_bar(Edge::Bottom);
    const ElementPtr bar_menu = popup::context_menu_of(bar.root);
    const ElementPtr tray_menu = popup::context_menu_of(named(bar.root, "TrayGroup"));
    ASSERT_TRUE(bar_menu);
    ASSERT_TRUE(tray_menu);
    EXPECT_EQ(headers(bar_menu),
              (std::vector<std::string>{"_Toolbars", "-", "Tas_k Manager", "_Search Windows...", "-",
                                        "_Update Available", "Show _Icons Only", "_Lock the Taskbar", "P_roperties",
                                        "R_estart Tallowix", "E_xit Tallowix"}));
    EXPECT_EQ(headers(tray_menu),
              (std::vector<std::string>{"_Toolbars", "-", "_Adjust Date/Time", "C_opy Date and Time",
                                        "_Customize Notifications...", "-", "Tas_k Manager", "-", "Show _Icons Only",
                                        "_Lock the Taskbar", "P_roperties", "E_xit Tallowix"}));
    // The empty header is the folder toolbar's item, which has no path yet.
    EXPECT_EQ(headers(item_of(bar_menu, "_Toolbars")),
              (std::vector<std::string>{"_Quick Launch", "_Desktop", "_Links", "", "_New Toolbar..."}));

    // The same items in both menus, and in a second bar, are copies.
    const Bar second = look.build_bar(Edge::Bottom);
    const ElementPtr second_menu = popup::context_menu_of(second.root);
    for (const char* header : {"_Toolbars", "Tas_k Manager", "Show _Icons Only", "_Lock the Taskbar", "P_roperties",
                               "E_xit Tallowix"}) {
        const ElementPtr in_bar = item_of(bar_menu, header);
        ASSERT_TRUE(in_bar);
        // Compared by pointer: equal headers but distinct elements.
        EXPECT_NE(in_bar, item_of(tray_menu, header)) << header;
        EXPECT_NE(in_bar, item_of(second_menu, header)) << header;
    }

    // Shown and hidden as the view says; the tray's default item is bold.
    EXPECT_EQ(visibility_of(item_of(bar_menu, "_Update Available")), "Collapsed");
    EXPECT_EQ(visibility_of(item_of(bar_menu, "R_estart Tallowix")), "Collapsed");
    EXPECT_EQ(visibility_of(item_of(bar_menu, "E_xit Tallowix")), "Visible");
    EXPECT_EQ(value_of(item_of(tray_menu, "_Adjust Date/Time"), "FontWeight").as_font_weight(), 700);
    EXPECT_EQ(value_of(item_of(bar_menu, "_Update Available"), "FontWeight").as_font_weight(), 700);
    // Changed after the menus exist, so both menus must follow the setting while live.
    tests::change_settings([](zq_settings::SettingsEdit& e) { e.set_show_exit_menu_item(false); });
    EXPECT_EQ(visibility_of(item_of(bar_menu, "E_xit Tallowix")), "Collapsed");
    EXPECT_EQ(visibility_of(item_of(tray_menu, "E_xit Tallowix")), "Collapsed");
}

struct CheckCase {
    const char* menu_path;  // headers from the bar's menu down to the item
    bool (*read)();
    void (*write)(zq_settings::SettingsEdit&, bool);
};

// Each reader takes the current value straight from the settings, not from the menu.
bool read_lock() { return zq_settings::with([](const zq_settings::Settings& s) { return s.lock_taskbar; }); }
bool read_icons() { return zq_settings::with([](const zq_settings::Settings& s) { return s.show_task_icons_only; }); }
bool read_quick() { return zq_settings::with([](const zq_settings::Settings& s) { return s.show_quick_launch; }); }

TEST_F(TaskbarView, CheckedMenuItemsShowAndWriteTheirSettings) {
    const CheckCase cases[] = {
        {"_Lock the Taskbar", read_lock, [](zq_settings::SettingsEdit& e, bool v) { e.set_lock_taskbar(v); }},
        {"Show _Icons Only", read_icons, [](zq_settings::SettingsEdit& e, bool v) { e.set_show_task_icons_only(v); }},
        {"_Toolbars/_Quick Launch", read_quick, [](zq_settings::SettingsEdit& e, bool v) { e.set_show_quick_launch(v); }},
    };
    const Bar bar = look.build_bar(Edge::Bottom);
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.menu_path);
        ElementPtr item = popup::context_menu_of(bar.root);
        std::string_view path = c.menu_path;
        // Walks the path one header at a time, splitting on '/'. "_Toolbars/_Quick Launch" finds
        // _Toolbars in the bar's menu, then _Quick Launch among its entries. A path with no slash
        // is used whole and then ends the loop.
        while (item && !path.empty()) {
            const std::size_t slash = path.find('/');
            item = item_of(item, path.substr(0, slash));
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        }
        ASSERT_TRUE(item);
        EXPECT_EQ(value_of(item, "IsCheckable").as_bool(), true);
        // For each value, the setting is written and must show on the item. Then the item's
        // IsChecked is set to the opposite through set_current, and the setting must read back
        // that opposite value.
        for (const bool on : {true, false}) {
            tests::change_settings([&](zq_settings::SettingsEdit& e) { c.write(e, on); });
            EXPECT_EQ(value_of(item, "IsChecked").as_bool(), on) << "the setting shows";
            tests::set_current(item, "IsChecked", Value::boolean(!on));
            EXPECT_EQ(c.read(), !on) << "the item writes the setting";
        }
    }
}

TEST_F(TaskbarView, TheFolderToolbarFollowsItsPath) {
    const Bar bar = look.build_bar(Edge::Bottom);
    const ElementPtr button = named(bar.root, "FolderToolbarButton");
    const ElementPtr toolbars = item_of(popup::context_menu_of(bar.root), "_Toolbars");
    ASSERT_TRUE(toolbars);
    const std::vector<ElementPtr> folders = entries(toolbars);
    // Five entries, with the folder toolbar's item fourth (index 3), matching the headers in the
    // earlier menu test.
    ASSERT_EQ(folders.size(), 5u);
    const ElementPtr other = folders[3];
    EXPECT_EQ(visibility_of(button), "Collapsed");
    EXPECT_EQ(visibility_of(other), "Collapsed");

    // Setting a path shows both the button and the menu item. The button's tooltip is the full
    // path, and its label is the last folder name followed by a space and a marker.
    tests::change_settings([](zq_settings::SettingsEdit& e) { e.set_folder_toolbar_path("C:\\Tools\\My_Scripts"); });
    EXPECT_EQ(visibility_of(button), "Visible");
    const Value tip = value_of(button, "ToolTip");
    EXPECT_EQ(tip.as_string() ? *tip.as_string() : "", "C:\\Tools\\My_Scripts");
    const ElementPtr label = value_of(button, "Content").as_element();
    ASSERT_TRUE(label);
    const Value text = value_of(label, "Text");
    EXPECT_EQ(text.as_string() ? *text.as_string() : "", "My_Scripts \xC2\xBB");
    EXPECT_EQ(visibility_of(other), "Visible");
    const Value header = value_of(other, "Header");
    // "My_Scripts" becomes "My__Scripts". The doubled underscore keeps the name's underscore from
    // being read as an access key.
    EXPECT_EQ(header.as_string() ? *header.as_string() : "", "My__Scripts") << "an underscore is no access key";
    EXPECT_EQ(value_of(other, "IsChecked").as_bool(), true);
}

TEST_F(TaskbarView, ScalesItsContentByTaskbarScale) {
    const Bar bar = look.build_bar(Edge::Bottom);
    const ElementPtr content = named(bar.root, "TaskbarContentControl");
    // Returns the matrix's six fields in order, or an empty vector when LayoutTransform is not a
    // MatrixTransform.
    const auto scale_of = [&] {
        const Value transform = value_of(content, "LayoutTransform");
        const auto shared = transform.shared_transform();
        const auto* matrix = shared ? std::get_if<xaml::MatrixTransform>(&shared->data) : nullptr;
        return matrix ? std::vector<double>{matrix->m11, matrix->m12, matrix->m21, matrix->m22, matrix->offset_x,
                                            matrix->offset_y}
                      : std::vector<double>{};
    };
    // At the default scale the matrix is the identity.
    EXPECT_EQ(scale_of(), (std::vector<double>{1, 0, 0, 1, 0, 0}));
    // Each scale change must show on the already-built bar as a uniform scale with no offset.
    for (const double scale : {1.5, 1.25, 2.0}) {
        tests::change_settings([&](zq_settings::SettingsEdit& e) { e.set_taskbar_scale(scale); });
        EXPECT_EQ(scale_of(), (std::vector<double>{scale, 0, 0, scale, 0, 0}));
    }
}

TEST_F(TaskbarView, TextFollowsTheSmoothingAndScaleSettings) {
    const Bar bar = look.build_bar(Edge::Bottom);
    const ElementPtr bar_menu = popup::context_menu_of(bar.root);
    const ElementPtr tray_menu = popup::context_menu_of(named(bar.root, "TrayGroup"));
    // Enum members as numbers: rendering Auto 0 and Aliased 1, formatting Ideal 0 and Display 1.
    constexpr std::uint8_t auto_mode = 0, aliased = 1, ideal = 0, display = 1;
    const auto rendering = [](const ElementPtr& e) {
        return value_of(e, "TextOptions.TextRenderingMode").enum_member(EnumType::TextRenderingMode);
    };
    const auto formatting = [&] {
        return value_of(bar.root, "TextOptions.TextFormattingMode").enum_member(EnumType::TextFormattingMode);
    };
    // The bar follows the smoothing setting, while the menus follow their own setting, which is
    // set to the opposite here. So with smooth on, the bar is Auto and both menus are Aliased. At
    // scale 1.25, formatting is Ideal only while smoothing is on.
    for (const bool smooth : {true, false}) {
        tests::change_settings([&](zq_settings::SettingsEdit& e) {
            e.set_allow_font_smoothing(smooth);
            e.set_allow_font_smoothing_menu(!smooth);
            e.set_taskbar_scale(1.25);
        });
        EXPECT_EQ(rendering(bar.root), smooth ? auto_mode : aliased);
        EXPECT_EQ(rendering(bar_menu), smooth ? aliased : auto_mode) << "menus follow their own setting";
        EXPECT_EQ(rendering(tray_menu), smooth ? aliased : auto_mode);
        EXPECT_EQ(formatting(), smooth ? ideal : display);
    }
    // With smoothing on but the scale back at 1.0, formatting switches to Display.
    tests::change_settings([&](zq_settings::SettingsEdit& e) {
        e.set_allow_font_smoothing(true);
        e.set_taskbar_scale(1.0);
    });
    EXPECT_EQ(formatting(), display) << "unscaled text keeps to the pixel grid";
}

}  // namespace

