// The properties window's view ("PropertiesWindow.xaml") applied to a window
// of the program's type over "English" and the "System" theme: it applies
// without a problem, connects every handler name the window answers, holds
// the named controls the window's code looks up, labels every control from
// the language dictionary, binds its controls both ways to their settings
// and shows the rows that suit the bar's edge.

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/presentation/app_types.h"
#include "base/text.h"
#include "app/presentation/link_colour.h"
#include "app/presentation/look_fixture.h"
#include "app/properties/properties_view_support.h"
#include "app/properties/properties_window.h"
#include "settings/store.h"
#include "xaml/controls/click.h"
#include "xaml/controls/selection.h"
#include "xaml/markup/node.h"
#include "xaml/styling/apply.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace {

using tests::Connection;
using tests::named;
using tests::value_of;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

std::string_view view_text() {
    for (const assets::EmbeddedFile& file : app_types::embedded_views())
        if (file.name == "PropertiesWindow.xaml")
            return {reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()};
    ADD_FAILURE() << "the executable carries no PropertiesWindow.xaml";
    return {};
}

class PropertiesView : public testing::Test {
protected:
    tests::LookFixture look;
    tests::PropertiesViewBuild view = tests::build_properties_view(look);
};

TEST_F(PropertiesView, IsReadAndAppliedWithoutAProblem) {
    const std::string_view text = view_text();
    ASSERT_TRUE(text.starts_with(tlx::utf8_bom)) << "the view begins with a byte-order mark";
    const auto parsed = node::parse_xaml(text.substr(tlx::utf8_bom.size()), "PropertiesWindow.xaml");
    ASSERT_TRUE(parsed);
    for (const xaml::Diagnostic& d : parsed->diagnostics) ADD_FAILURE() << "parse: " << d.display();
    EXPECT_EQ(types::type_name(parsed->root->type), "Window");
    ASSERT_TRUE(parsed->root->class_name);
    EXPECT_EQ(*parsed->root->class_name, "Tallowin.PropertiesWindow");

    for (const xaml::Diagnostic& d : view.diagnostics) ADD_FAILURE() << "apply: " << d.display();
    const Value title = value_of(view.root, "Title");
    EXPECT_EQ(title.as_string() ? *title.as_string() : "", "Tallowix Properties");
    EXPECT_EQ(value_of(view.root, "MinWidth").as_number(), 413);
}

TEST_F(PropertiesView, ConnectsEveryHandlerTheWindowAnswers) {
    std::vector<std::string> handlers;
    for (const Connection& c : view.connector->connections) handlers.push_back(c.handler);
    const std::vector<std::string> expected = {
        "PropertiesWindow_OnClosing", "PropertiesWindow_OnLoaded", "PropertiesWindow_OnContentRendered",
        "CboEdgeSelect_SelectionChanged", "CboRowCount_SelectionChanged", "CboTaskGrouping_SelectionChanged",
        "CboMiddleMouseAction_SelectionChanged", "CboTaskWheelAction_SelectionChanged",
        "CboWinNumHotkeysAction_SelectionChanged", "SetQuickLaunchLocation_OnClick", "CustomizeNotifications_OnClick",
        "CboInvertIconsMode_SelectionChanged", "CboClockAction_SelectionChanged", "CboTimeZone_SelectionChanged",
        "CboTimeZone_SelectionChanged", "ClockFormatHelpButton_Click", "CbAutoStart_OnChecked",
        "CbAutoStart_OnChecked", "CbPortable_OnChecked", "CbPortable_OnChecked", "CboDesktopCount_SelectionChanged",
        "CboMultiMonMode_SelectionChanged", "ProfileDelete_OnClick", "ProfileLoad_OnClick", "ProfileSave_OnClick",
        "Hyperlink_RequestNavigate", "OpenCustomThemesFolder_OnClick", "ResetToDefaults_OnClick", "OK_OnClick",
        "TxtSearch_TextChanged", "TxtSearch_PreviewKeyDown"};
    EXPECT_EQ(handlers, expected);
    // The events of the named controls the code answers by name.
    const std::vector<Connection> named_events = {
        {"cboEdgeSelect", "SelectionChanged", "CboEdgeSelect_SelectionChanged"},
        {"cboTimeZone2", "SelectionChanged", "CboTimeZone_SelectionChanged"},
        {"cbAutoStart", "Unchecked", "CbAutoStart_OnChecked"},
        {"txtSearch", "PreviewKeyDown", "TxtSearch_PreviewKeyDown"}};
    for (const Connection& wanted : named_events)
        EXPECT_NE(std::find(view.connector->connections.begin(), view.connector->connections.end(), wanted),
                  view.connector->connections.end())
            << wanted.element << " " << wanted.event;
}

TEST_F(PropertiesView, HoldsTheControlsTheWindowLooksUpAndFourPagesUnderOneTabControl) {
    for (const std::string_view name :
         {"TaskbarAppearancePreviewControl", "NotificationAreaPreviewControl", "cboThemeSelect", "cboRowCount",
          "sldTaskbarWidth", "cboTimeZone1", "cboTimeZone2", "gbTallowin", "cbAutoStart", "cbPortable",
          "cboLanguageSelect", "cboDesktopCount", "cboProfiles", "txtProfileName", "txtVersion", "BottomBar",
          "txtSearch", "txtSearchResult", "FirstTabContent"})
        EXPECT_TRUE(Element::lookup_name(view.root, name)) << name;
    ASSERT_TRUE(view.tabs);
    const std::vector<ElementPtr> pages = tests::tab_pages(view.tabs);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0], named(view.root, "FirstTabContent"));
    EXPECT_TRUE(types::is_subtype_named(pages[3]->type_id(), "DockPanel")) << "the advanced page docks its groups";
}

// Every text the window shows is the English dictionary's: the tab headers,
// group headers, labels and check boxes of each page.
TEST_F(PropertiesView, TakesEveryTextFromTheLanguage) {
    const std::vector<std::vector<std::string>> wanted = {
        {"Taskbar", "Taskbar appearance", "Lock the taskbar", "Auto-hide the taskbar"},
        {"Buttons", "Show badges on task buttons", "Quick Launch"},
        {"Notification Area", "Show the clock", "Clock"},
        {"Advanced", "Enable debug logging", "Virtual desktops", "Profiles"}};
    for (std::size_t tab = 0; tab < wanted.size(); ++tab) {
        tests::select_tab(view.tabs, static_cast<int>(tab));
        const std::vector<std::string> texts = tests::texts_under(view.root);
        for (const std::string& text : wanted[tab])
            EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << "tab " << tab << ": " << text;
    }
}

// A click on a bound check box writes its setting at once, and a setting
// changed elsewhere reaches the control; combo boxes bound through the enum
// and count converters show the setting's member and count.
TEST_F(PropertiesView, BindsItsControlsBothWaysToTheSettings) {
    const ElementPtr lock = named(view.root, "cbLockTaskbar");
    const bool before = zq_settings::with([](const zq_settings::Settings& s) { return s.lock_taskbar; });
    controls::click(lock);
    EXPECT_EQ(zq_settings::with([](const zq_settings::Settings& s) { return s.lock_taskbar; }), !before);
    tests::change_settings([&](zq_settings::SettingsEdit& edit) { edit.set_lock_taskbar(before); });
    EXPECT_EQ(value_of(lock, "IsChecked").as_bool(), before);

    tests::change_settings([](zq_settings::SettingsEdit& edit) {
        edit.set_edge(zq_settings::AppBarEdge::Top);
        edit.set_task_wheel_action(zq_settings::TaskWheelActionOption{1});
    });
    EXPECT_EQ(value_of(named(view.root, "cboEdgeSelect"), "SelectedIndex").as_number(), 1);
    EXPECT_EQ(value_of(named(view.root, "cboTaskWheelAction"), "SelectedIndex").as_number(), 1);
    tests::set_current(named(view.root, "cboMiddleMouseAction"), "SelectedIndex", Value::int32(2));
    EXPECT_EQ(zq_settings::with([](const zq_settings::Settings& s) { return int(s.task_middle_click_action); }), 2);
}

// The rows that depend on the bar's edge, and the controls that other
// settings enable.
TEST_F(PropertiesView, ShowsAndEnablesRowsByTheirSettings) {
    struct Case {
        zq_settings::AppBarEdge edge;
        bool horizontal;
    };
    for (const Case c : {Case{zq_settings::AppBarEdge::Bottom, true}, Case{zq_settings::AppBarEdge::Left, false},
                         Case{zq_settings::AppBarEdge::Top, true}, Case{zq_settings::AppBarEdge::Right, false}}) {
        tests::change_settings([&](zq_settings::SettingsEdit& edit) { edit.set_edge(c.edge); });
        EXPECT_EQ(tests::is_visible(Element::parent(named(view.root, "cboRowCount"))), c.horizontal);
        EXPECT_EQ(tests::is_visible(named(view.root, "cbSlideTaskbarButtons")), c.horizontal);
        EXPECT_EQ(tests::is_visible(Element::parent(named(view.root, "sldTaskbarWidth"))), !c.horizontal);
    }
    EXPECT_FALSE(tests::is_visible(named(view.root, "cbCheckForUpdates")));

    for (const bool on : {true, false}) {
        tests::change_settings([&](zq_settings::SettingsEdit& edit) {
            edit.set_override_clock_format(on);
            edit.set_show_multi_mon(on);
            edit.set_enable_virtual_desktops(on);
        });
        EXPECT_EQ(value_of(named(view.root, "cbShowClockSeconds"), "IsEnabled").as_bool(), !on);
        EXPECT_EQ(value_of(named(view.root, "cbShowStartButtonMultiMon"), "IsEnabled").as_bool(), on);
        EXPECT_EQ(value_of(named(view.root, "cboMultiMonMode"), "IsEnabled").as_bool(), on);
        EXPECT_EQ(value_of(Element::parent(named(view.root, "cboDesktopCount")), "IsEnabled").as_bool(), on);
        EXPECT_EQ(value_of(named(view.root, "cbRememberDesktopLayout"), "IsEnabled").as_bool(), on);
    }
}

// Each page drawn on the dialog's face, the colour of the system's buttons
// and dialogs, so that the texts beside the tabs are readable (kept for
// looking at when TALLOWIX_LOOK_DIR names a folder).
TEST_F(PropertiesView, DrawsEachPageOnTheDialogFace) {
    for (int tab = 0; tab < 4; ++tab) {
        tests::select_tab(view.tabs, tab);
        const auto pixels = tests::LookFixture::draw(view.root, 480, 640);
        ASSERT_TRUE(pixels) << "tab " << tab;
        EXPECT_EQ(tests::pixel(*pixels, 3, 3), tests::system_color(COLOR_BTNFACE)) << "tab " << tab;
        EXPECT_EQ(tests::pixel(*pixels, 3, 636), tests::system_color(COLOR_BTNFACE)) << "tab " << tab;
        tests::LookFixture::keep_picture(*pixels, "properties-tab-" + std::to_string(tab));
    }
}

// A check box's mark is drawn the same way round in every language: the
// view gives a check box's paths the theme's "DefaultDirection" (every
// theme has it through System), so in a right-to-left language the window
// is mirrored and the marks are not. Applying the view and drawing a page
// report no missing resource.
TEST_F(PropertiesView, CheckMarksKeepTheirDirectionInARightToLeftLanguage) {
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    const auto direction = [&](const ElementPtr& e) {
        return Element::get_value(e, ids.framework_element_flow_direction).enum_member(xaml::EnumType::FlowDirection);
    };
    constexpr std::uint32_t left_to_right = 0, right_to_left = 1;
    for (const char* theme : {"System", "Windows XP Blue"}) {
        tests::change_settings([&](zq_settings::SettingsEdit& edit) {
            edit.set_theme(theme);
            edit.set_language("العربية");
        });
        tests::select_tab(view.tabs, 0);
        ASSERT_TRUE(tests::LookFixture::draw(view.root, 480, 640)) << theme;
        for (const xaml::Diagnostic& d : apply::take_diagnostics()) ADD_FAILURE() << theme << ": " << d.display();
        EXPECT_EQ(direction(view.root), right_to_left) << theme;
        const ElementPtr box = named(view.root, "cbLockTaskbar");
        EXPECT_EQ(direction(box), right_to_left) << theme;
        std::size_t marks = 0;
        Element::visit_subtree(box, [&](const ElementPtr& e) {
            if (!types::is_subtype_named(e->type_id(), "Path")) return;
            ++marks;
            EXPECT_EQ(direction(e), left_to_right) << theme;
        });
        EXPECT_GT(marks, 0u) << theme << ": the check box draws its mark as a path";
    }
}

// The advanced page's two links are drawn in a colour that reads on the
// dialog's face: the system's link colour where it does (Wine's light
// scheme has it light grey on near-white; there the highlight colour or
// the text colour stands in). Their pixels show it.
TEST_F(PropertiesView, LinksAreDrawnInAColourThatReadsOnTheFace) {
    const std::optional<Value> brush = tests::LookFixture::application_resource("HyperlinkBrush");
    ASSERT_TRUE(brush && brush->as_brush());
    const auto* solid = std::get_if<xaml::SolidBrush>(&brush->as_brush()->data);
    ASSERT_TRUE(solid);
    const xaml::Color link = solid->color;
    const xaml::Color face = tests::system_color(COLOR_BTNFACE);
    EXPECT_GE(link_colour::contrast_ratio(link, face), link_colour::readable_contrast);
    const xaml::Color hot_track = tests::system_color(COLOR_HOTLIGHT);
    if (link_colour::contrast_ratio(hot_track, face) >= link_colour::readable_contrast)
        EXPECT_EQ(link, hot_track) << "the system's link colour reads: it is used";

    tests::select_tab(view.tabs, 3);
    const auto pixels = tests::LookFixture::draw(view.root, 480, 640);
    ASSERT_TRUE(pixels);
    tests::LookFixture::keep_picture(*pixels, "properties-links");
    const xaml::TypeId hyperlink = *types::find_type("Hyperlink");
    std::size_t links = 0;
    Element::visit_subtree(tests::tab_pages(view.tabs)[3], [&](const ElementPtr& e) {
        if (!types::is_subtype_named(e->type_id(), "TextBlock")) return;
        const Value inlines = value_of(e, "Inlines");
        const xaml::ValueList* items = inlines.as_array();
        if (!items || items->empty() || !items->front().as_element() ||
            !types::is_subtype(items->front().as_element()->type_id(), hyperlink))
            return;
        ++links;
        const tests::RootBox box = tests::box_in_root(e);
        std::size_t in_link_colour = 0;
        for (auto y = static_cast<std::uint32_t>(box.top_left.y); y < static_cast<std::uint32_t>(box.bottom_right.y); ++y)
            for (auto x = static_cast<std::uint32_t>(box.top_left.x); x < static_cast<std::uint32_t>(box.bottom_right.x);
                 ++x) {
                const xaml::Color p = tests::pixel(*pixels, x, y);
                if (p == link) ++in_link_colour;
            }
        EXPECT_GT(in_link_colour, 20u) << "the link's text and underline";
    });
    EXPECT_EQ(links, 2u);
}

// A small screen at 150 %: 1024 x 600 pixels are 682 x 400 logical units.
// The window, held 20 units inside that, keeps its bottom bar whole and lets
// each page that is taller than what is left scroll.
TEST_F(PropertiesView, FitsASmallScreenAtOneAndAHalfTimesByScrollingItsPages) {
    const double scale = 1.5;
    const double width = std::floor(1024 / scale) - 20, height = std::floor(600 / scale) - 20;
    Element::attachment_or_default<xaml::RootHostInfo>(view.root)->scale = scale;
    properties_window::equalize_tabs(view.root);
    Element::set_property_by_name(view.root, "MaxWidth", Value::number(width));
    Element::set_property_by_name(view.root, "MaxHeight", Value::number(height));
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    const ElementPtr bar = named(view.root, "BottomBar");
    int scrolled = 0;
    for (int tab = 0; tab < 4; ++tab) {
        tests::select_tab(view.tabs, tab);
        const auto pixels = tests::LookFixture::draw(view.root, width, height, scale);
        ASSERT_TRUE(pixels) << "tab " << tab;
        tests::LookFixture::keep_picture(*pixels, "properties-small-" + std::to_string(tab));
        for (const ElementPtr& e : {bar, named(view.root, "txtSearch")}) {
            const tests::RootBox box = tests::box_in_root(e);
            EXPECT_GE(box.top_left.y, 0) << "tab " << tab;
            EXPECT_LE(box.bottom_right.x, width + 0.5) << "tab " << tab;
            EXPECT_LE(box.bottom_right.y, height + 0.5) << "tab " << tab;
        }
        const ElementPtr item = Element::items(view.tabs)[static_cast<std::size_t>(tab)].as_element();
        const ElementPtr viewer = Element::get_value(item, ids.content_control_content).as_element();
        ASSERT_TRUE(viewer && types::is_subtype_named(viewer->type_id(), "ScrollViewer"));
        const ElementPtr page = tests::tab_pages(view.tabs)[static_cast<std::size_t>(tab)];
        const double page_height = Element::layout(page)->desired_size.height;
        const double shown = Element::layout(viewer)->render_size.height;
        ASSERT_GT(shown, 50) << "tab " << tab;
        if (page_height > shown + 1) {
            ++scrolled;
            EXPECT_EQ(Element::get_value(viewer, ids.scroll_viewer_computed_vertical_scroll_bar_visibility)
                          .enum_member(xaml::EnumType::Visibility),
                      0)
                << "tab " << tab << " scrolls";
        }
    }
    EXPECT_GT(scrolled, 0) << "400 units are too few for the tallest page";
}

}  // namespace
