// The properties window on the test's desktop: one window of its class,
// inside the work area (a 1024 x 600 one too), all tabs one size, the tab
// the user picks remembered, a real click on a check box saved at once, a
// closed window letting the next request build a new one; typing in its
// search box, its reactions to the language, theme, lock and time zones, a
// list widened for a long translation, what a screen reader hears of each
// tab, and a row's tooltip under the pointer; the lists build their items
// only when they drop down. The combo-box width rule is checked on its own
// first.

#include <windows.h>
#include <objbase.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/presentation/look_fixture.h"
#include "app/properties/handlers.h"
#include "app/presentation/time_zones.h"
#include "app/properties/properties_search.h"
#include "app/properties/properties_view_support.h"
#include "app/properties/properties_view.h"
#include "app/properties/properties_window.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/system_module.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "support/desktop_lock.h"
#include "support/helper_process.h"
#include "support/message_loop.h"
#include "support/screen_input.h"
#include "support/temp_dir.h"
#include "xaml/accessibility/accessibility.h"
#include "xaml/accessibility/properties.h"
#include "xaml/controls/selection.h"
#include "xaml/layout/layout.h"
#include "xaml/layout/measure.h"
#include "xaml/text/measure.h"
#include "xaml/types/lexical.h"
#include "xaml/popup/popup_element.h"
#include "xaml/popup/tooltip.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/focus.h"
#include "xaml/window/host_window.h"

namespace {

using properties_window::AxisFit;
using properties_window::fit_axis;
using xaml::Element;
using xaml::ElementPtr;

// ---- placement on one axis ----

TEST(PropertiesWindowFit, KeepsTheWindowInsideTheWorkAreaAndCentresIt) {
    struct Case {
        double start, end, size;
        double limit, position;
    };
    const Case cases[] = {
        // A wide work area: 20 less; a small window is centred.
        {0, 1000, 400, 980, 300},
        // A window as large as the limit keeps 10 from the start.
        {0, 1000, 980, 980, 10},
        // Larger than the limit: taken as the limit.
        {0, 1000, 1500, 980, 10},
        // The work area need not start at 0 (a bar on the left or top).
        {40, 1040, 990, 980, 50},
        // A narrow work area: all of it, no margin.
        {0, 120, 200, 120, 0},
        {0, 120, 100, 120, 10},
        // Nothing left: at least one unit.
        {0, 0, 50, 1, 0},
    };
    for (const Case& c : cases) {
        const AxisFit fit = fit_axis(c.start, c.end, c.size);
        EXPECT_EQ(fit.limit, c.limit) << c.start << ".." << c.end << " size " << c.size;
        EXPECT_EQ(fit.position, c.position) << c.start << ".." << c.end << " size " << c.size;
    }
}

// ---- the width of a combo box ----

// A combo box widens (MinWidth) to its widest text item with its own font,
// padding, the drop-down button and 1; one whose items fit asks nothing.
TEST(PropertiesComboWidth, WidensAComboBoxToItsWidestTextItem) {
    tests::LookFixture look;
    const ElementPtr root = look.build(R"(<StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
            xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml">
        <StackPanel.Resources>
            <Style TargetType="ComboBox"><Setter Property="Width" Value="193"/><Setter Property="Padding" Value="6,3,5,3"/></Style>
        </StackPanel.Resources>
        <ComboBox x:Name="Short"/>
        <ComboBox x:Name="Long"/>
        <ComboBox x:Name="Padded" Padding="26,3,25,3"/>
        <ComboBox x:Name="Larger" FontSize="24"/>
        <ComboBox x:Name="Mixed"/>
        <ComboBox x:Name="Own" Width="100" MinWidth="5"/>
        <ComboBox x:Name="Auto" MinWidth="5"><ComboBox.Style><Style TargetType="ComboBox"><Setter Property="Width" Value="Auto"/></Style></ComboBox.Style></ComboBox>
        <TextBlock x:Name="Measure"/>
    </StackPanel>)");
    ASSERT_TRUE(root);
    const std::string long_text = "When the taskbar is completely full of buttons and nothing more fits";
    const auto items = [](std::vector<xaml::Value> values) { return xaml::Value::array(std::move(values)); };
    const xaml::Value long_items = items({xaml::Value::string("Never"), xaml::Value::string(long_text)});
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    const auto set_items = [&](std::string_view name, const xaml::Value& v) {
        Element::set_value(tests::named(root, name), ids.items_control_items, xaml::layer::local, v);
    };
    set_items("Short", items({xaml::Value::string("Never"), xaml::Value::string("Always")}));
    for (const std::string_view name : {"Long", "Padded", "Larger", "Own", "Auto"}) set_items(name, long_items);
    // Items that are no text are not measured.
    set_items("Mixed", items({xaml::Value::string("Never"), xaml::Value::string(long_text), xaml::Value::int32(7),
                              xaml::Value::number(1e300)}));

    const auto min_width = [&](std::string_view name) {
        return tests::value_of(tests::named(root, name), "MinWidth").as_number().value_or(-1);
    };
    for (const std::string_view name : {"Short", "Long", "Padded", "Larger", "Mixed", "Own", "Auto"})
        properties_window::fit_combo_width(tests::named(root, name), 17);
    properties_window::fit_combo_width(tests::named(root, "Measure"), 17);

    EXPECT_EQ(min_width("Short"), 0) << "it fits";
    // The long text as a text block of the same font measures this wide.
    const ElementPtr measure = tests::named(root, "Measure");
    Element::set_value(measure, ids.text_block_text, xaml::layer::local, xaml::Value::string(long_text));
    layout::measure(root, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
    const double text_width = Element::layout(measure)->desired_size.width;
    ASSERT_GT(text_width, 193);
    EXPECT_GE(min_width("Long"), text_width + 6 + 5 + 17);
    EXPECT_LE(min_width("Long"), std::ceil(text_width + 6 + 5 + 17 + 1) + 1);
    EXPECT_EQ(min_width("Padded"), min_width("Long") + 40) << "its own padding";
    EXPECT_GT(min_width("Larger"), 1.5 * min_width("Long")) << "its own font";
    EXPECT_EQ(min_width("Mixed"), min_width("Long"));
    EXPECT_EQ(min_width("Own"), 5) << "a width of its own is kept";
    EXPECT_EQ(min_width("Auto"), 5) << "a width left to the layout needs nothing";
    properties_window::fit_combo_width(tests::named(root, "Long"), 30);
    EXPECT_GE(min_width("Long"), text_width + 6 + 5 + 30) << "the drop-down button's width";

    // Items that fit again take the minimum back.
    set_items("Long", items({xaml::Value::string("Never")}));
    properties_window::fit_combo_width(tests::named(root, "Long"), 17);
    EXPECT_EQ(min_width("Long"), 0);
}

// ---- the real window ----

class PropertiesWindowOnScreen : public testing::Test {
protected:
    void TearDown() override {
        if (const auto open = properties_window::open_window()) {
            SendMessageW(open->window->host()->hwnd(), WM_CLOSE, 0, 0);
            EXPECT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
        }
    }

    std::shared_ptr<PropertiesWindow> open() {
        EXPECT_TRUE(properties_window::open_or_raise(nullptr, screens::primary_screen(), 1.0));
        const auto window = properties_window::open_window();
        if (window) {
            EXPECT_TRUE(tests::pump_until([&] { return IsWindowVisible(window->window->host()->hwnd()) != FALSE; }));
        }
        tests::pump_pending();
        return window;
    }

    static int windows_of_class() {
        int count = 0;
        for (HWND w = FindWindowExW(nullptr, nullptr, L"Tallowin_PropertiesWindow", nullptr); w;
             w = FindWindowExW(nullptr, w, L"Tallowin_PropertiesWindow", nullptr))
            if (GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId()) ++count;
        return count;
    }

    static RECT rect_of(const std::shared_ptr<PropertiesWindow>& window) {
        RECT r{};
        GetWindowRect(window->window->host()->hwnd(), &r);
        return r;
    }

    static std::int32_t last_tab() {
        return zq_settings::with([](const zq_settings::Settings& s) { return s.properties_last_tab; });
    }

    // A real click at the middle of the element; the pointer goes back
    // where it was, away from other tests' windows.
    static void click(const std::shared_ptr<PropertiesWindow>& window, const ElementPtr& element) {
        const tests::RootBox where = tests::box_in_root(element);
        const xaml::Point centre = host::HostWindow::to_screen(
            window->window->host(), window->root,
            {(where.top_left.x + where.bottom_right.x) / 2, (where.top_left.y + where.bottom_right.y) / 2});
        POINT before{};
        GetCursorPos(&before);
        tests::send_click(static_cast<int>(std::lround(centre.x)), static_cast<int>(std::lround(centre.y)),
                          MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        tests::pump_pending();
        SetCursorPos(before.x, before.y);
    }

    static std::string text_of(const xaml::Value& v) { return v.as_string() ? *v.as_string() : "<not text>"; }

    tests::DesktopLock desktop{tests::DesktopLock::foreground_and_input};
    tests::LookFixture look;
};

TEST_F(PropertiesWindowOnScreen, OpensOnceInsideTheWorkAreaWithTabsOfOneSize) {
    const auto window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(windows_of_class(), 1);
    const RECT r = rect_of(window);
    const screens::Screen screen = screens::primary_screen();
    EXPECT_GE(r.left, screen.work_area.left + 10);
    EXPECT_GE(r.top, screen.work_area.top + 10);
    EXPECT_LE(r.right, screen.work_area.right);
    EXPECT_LE(r.bottom, screen.work_area.bottom);

    // A second request brings the same window forward.
    EXPECT_TRUE(properties_window::open_or_raise(nullptr, screen, 1.0));
    EXPECT_EQ(properties_window::open_window(), window);
    EXPECT_EQ(windows_of_class(), 1);

    // Every tab shows at the same size.
    const ElementPtr tabs = properties_window::tab_control(window->root);
    const auto pages = properties_window::tab_pages(tabs);
    ASSERT_EQ(pages.size(), 4u);
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    for (const ElementPtr& page : pages) {
        EXPECT_EQ(Element::get_value(page, ids.framework_element_min_width),
                  Element::get_value(pages[0], ids.framework_element_min_width));
        EXPECT_EQ(Element::get_value(page, ids.framework_element_min_height),
                  Element::get_value(pages[0], ids.framework_element_min_height));
    }
    EXPECT_GT(Element::get_value(pages[0], ids.framework_element_min_height).as_number().value_or(0), 100);
    for (int tab : {1, 2, 3, 0}) {
        properties_window::select_tab(tabs, tab);
        host::HostWindow::update(window->window->host());
        tests::pump_pending();
        const RECT now = rect_of(window);
        // What the display shows, kept for looking at.
        if (const char* folder = std::getenv("TALLOWIX_LOOK_DIR"); folder && *folder)
            (void)tests::HelperProcess::start(
                "screen_capture", {std::string(folder) + "\\properties-screen-" + std::to_string(tab) + ".bmp"});
        EXPECT_EQ(now.right - now.left, r.right - r.left) << "tab " << tab;
        EXPECT_EQ(now.bottom - now.top, r.bottom - r.top) << "tab " << tab;
    }
}

TEST_F(PropertiesWindowOnScreen, RemembersTheTabTheUserPicksAndOpensOnIt) {
    const auto window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(last_tab(), 0) << "the tab switches that size the pages are not remembered";
    const ElementPtr tabs = properties_window::tab_control(window->root);
    properties_window::select_tab(tabs, 2);
    EXPECT_EQ(last_tab(), 2);
    // A combo box's selection inside a page is no tab change.
    tests::set_current(tests::named(window->root, "cboTaskGrouping"), "SelectedIndex", xaml::Value::int32(1));
    EXPECT_EQ(last_tab(), 2);
    // A change that sizes the pages again stores nothing either.
    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_edge(zq_settings::AppBarEdge::Left); });
    EXPECT_EQ(last_tab(), 2);
    EXPECT_EQ(Element::get_value(tabs, xaml::PropertyIds::get().selector_selected_index).as_number(), 2);

    // Closed, the slot is empty; the next window opens on the remembered tab.
    SendMessageW(window->window->host()->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
    EXPECT_EQ(windows_of_class(), 0);
    const auto again = open();
    ASSERT_TRUE(again);
    EXPECT_NE(again, window);
    EXPECT_EQ(Element::get_value(properties_window::tab_control(again->root),
                                 xaml::PropertyIds::get().selector_selected_index)
                  .as_number(),
              2);
}

TEST_F(PropertiesWindowOnScreen, ARealClickOnLockTheTaskbarIsSavedAtOnce) {
    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_lock_taskbar(false); });
    const auto window = open();
    ASSERT_TRUE(window);
    SetForegroundWindow(window->window->host()->hwnd());
    const ElementPtr box = tests::named(window->root, "cbLockTaskbar");
    ASSERT_TRUE(box);
    const tests::RootBox where = tests::box_in_root(box);
    const xaml::Point centre =
        host::HostWindow::to_screen(window->window->host(), window->root,
                                    {(where.top_left.x + where.bottom_right.x) / 2, (where.top_left.y + where.bottom_right.y) / 2});
    POINT before{};
    GetCursorPos(&before);
    tests::send_click(static_cast<int>(std::lround(centre.x)), static_cast<int>(std::lround(centre.y)),
                      MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    const auto locked = [] { return zq_settings::with([](const zq_settings::Settings& s) { return s.lock_taskbar; }); };
    const bool reached = tests::pump_until(locked, 10000);
    // The pointer goes back where it was, away from other tests' windows.
    SetCursorPos(before.x, before.y);
    ASSERT_TRUE(reached) << "the click reached the check box";
    std::ifstream file(zq_settings::settings_path());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("\"LockTaskbar\": true"), std::string::npos) << text.str();
    // The window's own IsLocked follows for the previews.
    EXPECT_EQ(tests::value_of(window->root, "IsLocked").as_bool(), true);
}

// A theme file put in the data folder's "Themes" while the window is open
// is offered at the next tick of the once-a-second look; deleting it while
// it is chosen falls back to "System".
TEST_F(PropertiesWindowOnScreen, OffersAThemePutInTheDataFolderAndFallsBackWhenItIsDeleted) {
    const auto window = open();
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->themes_timer);
    const std::uint64_t timer = *window->themes_timer;
    EXPECT_EQ(dispatcher::armed_interval(timer), 1000u);
    const ElementPtr combo = tests::named(window->root, "cboThemeSelect");
    const auto items = [&] {
        std::vector<std::string> names;
        if (const auto* array = tests::value_of(combo, "Items").as_array())
            for (const xaml::Value& item : *array) names.push_back(item.as_string() ? *item.as_string() : "?");
        return names;
    };
    const auto theme = [] { return zq_settings::with([](const zq_settings::Settings& s) { return s.theme; }); };
    ASSERT_FALSE(items().empty());
    EXPECT_EQ(items().front(), "System");

    const std::string name = "My Theme " + std::to_string(GetCurrentProcessId());
    const std::string file = paths::join(paths::join(paths::data_folder(), "Themes"), name + ".xaml");
    ASSERT_TRUE(files::write_all_flushed(file, "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\"/>").ok());
    dispatcher::tick(timer);
    ASSERT_FALSE(items().empty());
    EXPECT_EQ(items().back(), name);

    tests::set_current(combo, "SelectedIndex", xaml::Value::int32(static_cast<std::int32_t>(items().size() - 1)));
    EXPECT_EQ(theme(), name);
    ASSERT_TRUE(DeleteFileW(tlx::to_wide(file).c_str()));
    dispatcher::tick(timer);
    const std::vector<std::string> after = items();
    EXPECT_EQ(std::find(after.begin(), after.end(), name), after.end());
    EXPECT_EQ(tests::value_of(combo, "SelectedIndex").as_number(), 0);
    EXPECT_EQ(theme(), "System");

    SendMessageW(window->window->host()->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
    EXPECT_FALSE(dispatcher::has_timer(timer)) << "the look ends with the window";
}

// The search as the user meets it: typing into the box at the bottom shows
// the tab of the option found and marks it; Escape empties the box and the
// marks; closing the window takes the marks away.
TEST_F(PropertiesWindowOnScreen, TypingFindsAnOptionOnItsTabAndEscapeClearsIt) {
    const auto window = open();
    ASSERT_TRUE(window);
    SetForegroundWindow(window->window->host()->hwnd());
    const ElementPtr tabs = properties_window::tab_control(window->root);
    const ElementPtr box = tests::named(window->root, "txtSearch");
    const ElementPtr logging = tests::value_of(tests::named(window->root, "cbDebugLogging"), "Content").as_element();
    ASSERT_TRUE(logging);
    ASSERT_EQ(tests::value_of(tabs, "SelectedIndex").as_number(), 0);

    click(window, box);
    tests::send_text(L"logging");
    const bool found = tests::pump_until([&] {
        return text_of(tests::value_of(box, "Text")) == "logging" &&
               tests::value_of(tabs, "SelectedIndex").as_number() == 3;
    }, 10000);
    ASSERT_TRUE(found) << "typed: " << text_of(tests::value_of(box, "Text"));
    const auto marked = properties_search::highlighted();
    EXPECT_NE(std::find(marked.begin(), marked.end(), logging), marked.end());
    EXPECT_EQ(text_of(tests::value_of(tests::named(window->root, "txtSearchResult"), "Text")), "");

    tests::send_key(VK_ESCAPE);
    ASSERT_TRUE(tests::pump_until([&] { return text_of(tests::value_of(box, "Text")).empty(); }, 10000));
    EXPECT_TRUE(properties_search::highlighted().empty());
    EXPECT_EQ(tests::value_of(tabs, "SelectedIndex").as_number(), 3) << "the tab found stays";

    // Nothing found is said; closing the window clears what a search marked.
    tests::send_text(L"qz");
    ASSERT_TRUE(tests::pump_until([&] { return text_of(tests::value_of(box, "Text")) == "qz"; }, 10000));
    EXPECT_EQ(text_of(tests::value_of(tests::named(window->root, "txtSearchResult"), "Text")), "No match");
    tests::set_current(box, "Text", xaml::Value::string("blur"));
    properties_search::find(window->root, properties_search::Mode::TextChanged);
    ASSERT_FALSE(properties_search::highlighted().empty());
    const ElementPtr blur = properties_search::highlighted().front();
    SendMessageW(window->window->host()->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
    EXPECT_TRUE(properties_search::highlighted().empty()) << "the marked label is still held here";
}

// The window follows settings changed while it is open: the language (its
// texts, tooltips, about line and reading order), the theme and the lock
// (the previews' height) and the time zones (selected, and a choice saved).
TEST_F(PropertiesWindowOnScreen, FollowsTheLanguageTheBarsThicknessAndTheTimeZones) {
    tests::change_settings([](zq_settings::SettingsEdit& edit) {
        edit.set_lock_taskbar(true);
        edit.set_clock_time_zone1("Atlantis Standard Time");
    });
    const auto window = open();
    ASSERT_TRUE(window);
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    const auto tip_of = [&](std::string_view name) {
        const ElementPtr content =
            Element::get_value(tests::named(window->root, name), ids.framework_element_tool_tip).as_element();
        return content ? text_of(Element::get_value(content, ids.text_block_text)) : std::string("<none>");
    };
    EXPECT_EQ(zq_settings::with([](const zq_settings::Settings& s) { return s.clock_time_zone1; }),
              "Atlantis Standard Time")
        << "a zone the system does not list is shown as none but kept";
    EXPECT_EQ(tests::value_of(tests::named(window->root, "cboTimeZone1"), "SelectedIndex").as_number(), 0);
    EXPECT_EQ(tip_of("cbShowBadges"), "Shows the counts and status marks programs put on their taskbar icons.");
    EXPECT_EQ(text_of(tests::value_of(tests::named(window->root, "txtVersion"), "Text")), "Version 1.0.0");

    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_language("العربية"); });
    EXPECT_EQ(text_of(tests::value_of(tests::named(window->root, "txtVersion"), "Text")), "الإصدار 1.0.0");
    EXPECT_EQ(tests::value_of(window->root, "FlowDirection").enum_member(xaml::EnumType::FlowDirection), 1);
    EXPECT_EQ(tip_of("cbShowBadges"), "إظهار الأعداد وعلامات الحالة التي تضعها البرامج على رموزها في شريط المهام.");
    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_language("Deutsch"); });
    EXPECT_EQ(text_of(tests::value_of(window->root, "Title")), "Eigenschaften von Tallowix");
    EXPECT_EQ(tests::value_of(window->root, "FlowDirection").enum_member(xaml::EnumType::FlowDirection), 0);
    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_language("English"); });

    // A theme of the user's with a thicker bar.
    const std::string name = "Thick Bar " + std::to_string(GetCurrentProcessId());
    const std::string file = tests::write_user_dictionary(
        "Themes", name,
        "<s:Double x:Key=\"TaskbarHeight\">40</s:Double><s:Double x:Key=\"TaskbarUnlockedSize\">6</s:Double>");
    ASSERT_FALSE(file.empty());
    const auto preview_heights = [&] {
        return std::pair(tests::value_of(tests::named(window->root, "TaskbarAppearancePreviewControl"), "Height").as_number(),
                         tests::value_of(tests::named(window->root, "NotificationAreaPreviewControl"), "Height").as_number());
    };
    EXPECT_EQ(preview_heights(), std::pair(std::optional(28.0), std::optional(28.0)));
    tests::change_settings([&](zq_settings::SettingsEdit& edit) { edit.set_theme(name); });
    EXPECT_EQ(preview_heights(), std::pair(std::optional(40.0), std::optional(40.0)));
    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_lock_taskbar(false); });
    EXPECT_EQ(preview_heights(), std::pair(std::optional(46.0), std::optional(46.0)));
    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_theme("System"); });
    EXPECT_TRUE(DeleteFileW(tlx::to_wide(file).c_str()));

    // The time zones: a choice in a list is saved, "(None)" saves nothing,
    // and a change made elsewhere is shown.
    PropertiesWindow::fill_time_zones(window, {{"Hawaiian Standard Time", "(UTC-10:00) Hawaii", 600},
                                               {"Tokyo Standard Time", "(UTC+09:00) Osaka, Sapporo, Tokyo", -540}});
    const ElementPtr second = tests::named(window->root, "cboTimeZone2");
    const auto zone2 = [] { return zq_settings::with([](const zq_settings::Settings& s) { return s.clock_time_zone2; }); };
    tests::set_current(second, "SelectedIndex", xaml::Value::int32(2));
    EXPECT_EQ(zone2(), "Tokyo Standard Time");
    tests::set_current(second, "SelectedIndex", xaml::Value::int32(0));
    EXPECT_EQ(zone2(), "");
    tests::set_current(second, "SelectedIndex", xaml::Value::int32(1));
    EXPECT_EQ(zone2(), "Hawaiian Standard Time");
    tests::change_settings([](zq_settings::SettingsEdit& edit) {
        edit.set_clock_time_zone1("Hawaiian Standard Time");
        edit.set_clock_time_zone2("Tokyo Standard Time");
    });
    EXPECT_EQ(tests::value_of(tests::named(window->root, "cboTimeZone1"), "SelectedIndex").as_number(), 1);
    EXPECT_EQ(tests::value_of(second, "SelectedIndex").as_number(), 2) << "over the user's earlier choice";
    EXPECT_EQ(zone2(), "Tokyo Standard Time");

    // Another language names "no zone" in its own words; the zones and the
    // choices stay.
    tests::change_settings([](zq_settings::SettingsEdit& edit) {
        edit.set_clock_time_zone1("");
        edit.set_language("Deutsch");
    });
    for (const char* name : {"cboTimeZone1", "cboTimeZone2"}) {
        const auto items = Element::items(tests::named(window->root, name));
        ASSERT_EQ(items.size(), 3u) << name;
        EXPECT_EQ(text_of(items[0]), "(Keine)") << name;
        EXPECT_EQ(text_of(items[2]), "(UTC+09:00) Osaka, Sapporo, Tokyo") << name;
    }
    EXPECT_EQ(tests::value_of(tests::named(window->root, "cboTimeZone1"), "SelectedIndex").as_number(), 0);
    EXPECT_EQ(text_of(tests::value_of(tests::named(window->root, "cboTimeZone1"), "SelectedItem")), "(Keine)");
    EXPECT_EQ(tests::value_of(second, "SelectedIndex").as_number(), 2);
    EXPECT_EQ(zone2(), "Tokyo Standard Time");
    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_language("English"); });
    EXPECT_EQ(text_of(Element::items(second)[0]), "(None)");
}

}  // namespace

namespace {

// A translation whose list entry is longer than its list: the list widens
// to show it whole, and the tabs are made one size again around it.
TEST_F(PropertiesWindowOnScreen, ALanguageWithALongerListEntryWidensTheListAndTheTabs) {
    const auto window = open();
    ASSERT_TRUE(window);
    const ElementPtr grouping = tests::named(window->root, "cboTaskGrouping");
    const auto min_width = [](const ElementPtr& e) { return tests::value_of(e, "MinWidth").as_number().value_or(-1); };
    EXPECT_EQ(min_width(grouping), 0) << "English fits";
    const ElementPtr tabs = properties_window::tab_control(window->root);
    const double page_width = min_width(properties_window::tab_pages(tabs)[0]);

    const std::string name = "Long " + std::to_string(GetCurrentProcessId());
    const std::string file = tests::write_user_dictionary(
        "Languages", name,
        "<x:Array x:Key=\"task_grouping_values\" Type=\"s:String\"><s:String>Never</s:String>"
        "<s:String>When the taskbar is completely full of buttons and nothing more fits on it</s:String>"
        "<s:String>Always</s:String></x:Array>");
    ASSERT_FALSE(file.empty());
    tests::change_settings([&](zq_settings::SettingsEdit& edit) { edit.set_language(name); });
    const double widened = min_width(grouping);
    EXPECT_GT(widened, 193);
    EXPECT_GT(min_width(properties_window::tab_pages(tabs)[1]), page_width) << "the tabs grew with it";
    for (const ElementPtr& page : properties_window::tab_pages(tabs))
        EXPECT_EQ(min_width(page), min_width(properties_window::tab_pages(tabs)[0]));
    properties_window::select_tab(tabs, 1);
    host::HostWindow::update(window->window->host());
    EXPECT_GE(Element::layout(grouping)->render_size.width, widened) << "shown as wide as it asked";

    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_language("English"); });
    EXPECT_EQ(min_width(grouping), 0);
    EXPECT_TRUE(DeleteFileW(tlx::to_wide(file).c_str()));
}

}  // namespace

namespace {

// A screen whose work area is 1024 x 600: the window stays inside it with
// its margins, its bottom bar (OK, the search box) is inside the window, and
// a page taller than the room left scrolls.
TEST_F(PropertiesWindowOnScreen, FitsAWorkAreaOf1024By600) {
    screens::Screen small = screens::primary_screen();
    ASSERT_TRUE(small.bounds.width() >= 1024 && small.bounds.height() >= 600)
        << "the test's display is at least 1024 x 600, not " << small.bounds.width() << " x " << small.bounds.height();
    small.work_area = {small.bounds.left, small.bounds.top, small.bounds.left + 1024, small.bounds.top + 600};
    ASSERT_TRUE(properties_window::open_or_raise(nullptr, small, 1.0));
    const auto window = properties_window::open_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(tests::pump_until([&] { return IsWindowVisible(window->window->host()->hwnd()) != FALSE; }));
    tests::pump_pending();

    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    const ElementPtr tabs = properties_window::tab_control(window->root);
    for (int tab = 0; tab < 4; ++tab) {
        properties_window::select_tab(tabs, tab);
        host::HostWindow::update(window->window->host());
        tests::pump_pending();
        const RECT r = rect_of(window);
        EXPECT_GE(r.left, small.work_area.left + 10) << "tab " << tab;
        EXPECT_GE(r.top, small.work_area.top + 10) << "tab " << tab;
        EXPECT_LE(r.right, small.work_area.right - 10) << "tab " << tab;
        EXPECT_LE(r.bottom, small.work_area.bottom - 10) << "tab " << tab;
        RECT client{};
        GetClientRect(window->window->host()->hwnd(), &client);
        for (const std::string_view name : {"BottomBar", "txtSearch"}) {
            const tests::RootBox box = tests::box_in_root(tests::named(window->root, name));
            EXPECT_LE(box.bottom_right.x, client.right + 0.5) << name << ", tab " << tab;
            EXPECT_LE(box.bottom_right.y, client.bottom + 0.5) << name << ", tab " << tab;
        }
        const ElementPtr item = Element::items(tabs)[static_cast<std::size_t>(tab)].as_element();
        const ElementPtr viewer = Element::get_value(item, ids.content_control_content).as_element();
        ASSERT_TRUE(viewer);
        const ElementPtr page = properties_window::tab_pages(tabs)[static_cast<std::size_t>(tab)];
        if (Element::layout(page)->desired_size.height > Element::layout(viewer)->render_size.height + 1)
            EXPECT_EQ(Element::get_value(viewer, ids.scroll_viewer_computed_vertical_scroll_bar_visibility)
                          .enum_member(xaml::EnumType::Visibility),
                      0)
                << "tab " << tab << " scrolls";
    }
}

}  // namespace

namespace {

// A screen reader reads each tab: its options with their roles and the
// names their captions and labels give them. (It reads from a thread of
// its own through the system's proxy, as Wine marshals IAccessible to
// another thread but not to another process.)
struct ReadChild {
    long role = 0;
    std::string name;
    HRESULT action = S_FALSE;  // of the default action, when it was asked for
};

constexpr long role_link = 30;

// With `follow_links`, the reader also does the default action of every
// link it meets.
std::vector<ReadChild> read_children(HWND window, bool follow_links = false) {
    std::vector<ReadChild> children;
    std::atomic<bool> done = false;
    std::thread reader([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        using FromWindow = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
        const auto from_window = winhelpers::system_function<FromWindow>("oleacc.dll", "AccessibleObjectFromWindow");
        IAccessible* object = nullptr;
        if (from_window &&
            SUCCEEDED(from_window(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                  reinterpret_cast<void**>(&object))) &&
            object) {
            IEnumVARIANT* items = nullptr;
            if (SUCCEEDED(object->QueryInterface(__uuidof(IEnumVARIANT), reinterpret_cast<void**>(&items))) && items) {
                items->Reset();
                VARIANT id;
                VariantInit(&id);
                ULONG fetched = 0;
                while (items->Next(1, &id, &fetched) == S_OK && fetched == 1 && V_VT(&id) == VT_I4) {
                    ReadChild child;
                    VARIANT role;
                    VariantInit(&role);
                    if (SUCCEEDED(object->get_accRole(id, &role)) && V_VT(&role) == VT_I4) child.role = V_I4(&role);
                    BSTR name = nullptr;
                    if (SUCCEEDED(object->get_accName(id, &name)) && name) {
                        child.name = tlx::to_utf8(std::wstring_view(name, SysStringLen(name)));
                        SysFreeString(name);
                    }
                    if (follow_links && child.role == role_link) child.action = object->accDoDefaultAction(id);
                    children.push_back(std::move(child));
                    VariantInit(&id);
                }
                items->Release();
            }
            object->Release();
        }
        CoUninitialize();
        done = true;
    });
    EXPECT_TRUE(tests::pump_until([&] { return done.load(); }, 120000));
    reader.join();
    return children;
}

TEST_F(PropertiesWindowOnScreen, AScreenReaderReadsEachTabsOptionsByName) {
    // The program's thread is in a single-threaded apartment, where the
    // window's accessible object lives.
    const bool entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    const auto window = open();
    ASSERT_TRUE(window);
    constexpr long page_tab = 37, push_button = 43, check_button = 44, combo_box = 46, text = 42;
    const std::string zones_tip = "Pointing at the clock also shows the time in these time zones.";
    const std::vector<std::vector<std::pair<long, std::string>>> wanted = {
        {{combo_box, "Theme:"}, {combo_box, "Taskbar location on screen:"}, {check_button, "Lock the taskbar"}},
        {{combo_box, "Group similar task buttons:"}, {combo_box, "Window search shortcut:"},
         {check_button, "Show badges on task buttons"}},
        {{combo_box, zones_tip}, {check_button, "Show the clock"}, {push_button, "Customize..."}},
        {{combo_box, "Language:"}, {combo_box, "Number of desktops:"}, {check_button, "Enable debug logging"}},
    };
    const ElementPtr tabs = properties_window::tab_control(window->root);
    for (int tab = 0; tab < 4; ++tab) {
        properties_window::select_tab(tabs, tab);
        host::HostWindow::update(window->window->host());
        tests::pump_pending();
        const std::vector<ReadChild> read = read_children(window->window->host()->hwnd());
        std::string heard;
        for (const ReadChild& c : read) heard += std::to_string(c.role) + " " + c.name + "\n";
        const auto has = [&](long role, const std::string& name) {
            return std::any_of(read.begin(), read.end(), [&](const ReadChild& c) { return c.role == role && c.name == name; });
        };
        ASSERT_GE(read.size(), 4u) << "tab " << tab;
        const std::vector<std::string> tab_names = {"Taskbar", "Buttons", "Notification Area", "Advanced"};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(read[i].role, page_tab) << "tab " << tab;
            EXPECT_EQ(read[i].name, tab_names[i]) << "tab " << tab;
        }
        for (const auto& [role, name] : wanted[static_cast<std::size_t>(tab)])
            EXPECT_TRUE(has(role, name)) << "tab " << tab << ": " << role << " " << name << "\nheard:\n" << heard;
        EXPECT_TRUE(has(text, "Find:")) << "tab " << tab << "\nheard:\n" << heard;
        EXPECT_TRUE(has(push_button, "OK")) << "tab " << tab;
    }
    SendMessageW(window->window->host()->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
    if (entered) CoUninitialize();
}

// The advanced tab's two links reach a screen reader as links named by
// their text, and its default action follows each as a click does: the web
// page through the shell, the themes folder opened.
TEST_F(PropertiesWindowOnScreen, AScreenReaderFindsAndFollowsTheLinks) {
    const bool entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    const tests::TempDir dir;
    std::vector<std::string> opened;
    properties_window::Environment env;
    env.data_folder = [&] { return dir.path(); };
    env.shell_execute = [&](std::string_view target) {
        opened.emplace_back(target);
        return true;
    };
    properties_window::set_environment_for_thread(env);
    const auto window = open();
    ASSERT_TRUE(window);
    properties_window::select_tab(properties_window::tab_control(window->root), 3);
    host::HostWindow::update(window->window->host());
    tests::pump_pending();

    const std::vector<ReadChild> read = read_children(window->window->host()->hwnd(), true);
    std::vector<std::string> links;
    for (const ReadChild& c : read)
        if (c.role == role_link) {
            links.push_back(c.name);
            EXPECT_EQ(c.action, S_OK) << c.name;
        }
    EXPECT_EQ(links, (std::vector<std::string>{"Visit the Tallowix website", "Open custom themes folder"}));
    // The actions run from the window's queue after the reader's calls.
    EXPECT_TRUE(tests::pump_until([&] { return opened.size() >= 2; }, 10000));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://tallowix.org/", paths::join(dir.path(), "Themes")}));

    properties_window::set_environment_for_thread({});
    SendMessageW(window->window->host()->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
    if (entered) CoUninitialize();
}

}  // namespace

namespace {

// The pointer resting on the label in front of a list shows the list's
// tooltip: it belongs to the whole row.
TEST_F(PropertiesWindowOnScreen, ThePointerOnAListsLabelShowsTheListsTooltip) {
    const auto window = open();
    ASSERT_TRUE(window);
    const ElementPtr tabs = properties_window::tab_control(window->root);
    properties_window::select_tab(tabs, 1);
    host::HostWindow::update(window->window->host());
    tests::pump_pending();
    const ElementPtr row = Element::parent(tests::named(window->root, "cboTaskGrouping"));
    ASSERT_TRUE(row);
    const ElementPtr label = Element::children(row).front();
    ASSERT_TRUE(types::is_subtype_named(label->type_id(), "Label"));
    const tests::RootBox box = tests::box_in_root(label);
    const double scale = window->window->host()->state()->scale;
    const int x = static_cast<int>(std::lround((box.top_left.x + box.bottom_right.x) / 2 * scale));
    const int y = static_cast<int>(std::lround((box.top_left.y + box.bottom_right.y) / 2 * scale));
    PostMessageW(window->window->host()->hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    ASSERT_TRUE(tests::pump_until([] { return tooltip::open_tooltip() != nullptr; }, 10000));
    std::string shown;
    Element::visit_subtree(tooltip::open_tooltip(), [&](const ElementPtr& e) {
        const xaml::Value text = Element::get_value(e, xaml::PropertyIds::get().text_block_text);
        if (text.as_string() && !text.as_string()->empty()) shown += *text.as_string();
    });
    EXPECT_EQ(shown, "When the windows of one program share a single button that lists them.");
    tooltip::cancel();
}

// The snapshot walk: each tab selected, laid out and saved at the window's
// size from posted work, then the first tab again and the notification-area
// window asked for; the walk's tab switches are not the user's last tab.
TEST_F(PropertiesWindowOnScreen, TheSnapshotWalkSavesEveryTabThenAsksForTheNotificationWindow) {
    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_properties_last_tab(2); });
    const auto window = open();
    ASSERT_TRUE(window);
    const ElementPtr tabs = properties_window::tab_control(window->root);
    const auto selected = [&] {
        return Element::get_value(tabs, xaml::PropertyIds::get().selector_selected_index).as_number();
    };
    ASSERT_EQ(selected(), 2);
    std::vector<std::string> asked;  // the files present when the notification window was asked for
    const tests::TempDir dir;
    properties_window::Environment env;
    env.open_notification_properties = [&](const std::shared_ptr<PropertiesWindow>& from) {
        EXPECT_EQ(from, window);
        EXPECT_EQ(selected(), 0) << "the first tab is shown again first";
        asked = tests::names_in(dir.path());
        return false;
    };
    properties_window::set_environment_for_thread(env);
    int saves = 0;
    const auto token = zq_settings::subscribe([&](zq_settings::SettingId) { ++saves; });

    const std::string name = dir.file("r");
    PropertiesWindow::defer_action(window, tabs, name, 0);
    EXPECT_TRUE(tests::names_in(dir.path()).empty()) << "the captures come from posted work";
    const bool done = tests::pump_until([&] { return !asked.empty(); }, 30000);
    zq_settings::unsubscribe(token);
    properties_window::set_environment_for_thread({});
    ASSERT_TRUE(done);

    std::vector<std::string> expected;
    for (int k = 0; k < 4; ++k)
        for (const char* ext : {".png", ".txt"}) expected.push_back("r-props-" + std::to_string(k) + ext);
    EXPECT_EQ(asked, expected);
    // Each capture shows its own tab's page, at the window's size.
    const char* const on_tab[] = {"CheckBox#cbLockTaskbar ", "ComboBox#cboTaskGrouping ",
                                  "CheckBox#cbOverrideClockFormat ", "CheckBox#cbAutoStart "};
    const double scale = window->window->host()->state()->scale;
    const xaml::Size size = Element::layout(window->root)->render_size;
    for (int k = 0; k < 4; ++k) {
        const std::string dump = tests::read_file(name + "-props-" + std::to_string(k) + ".txt");
        EXPECT_TRUE(dump.starts_with("Tallowin.PropertiesWindow bounds=")) << k;
        for (int other = 0; other < 4; ++other)
            EXPECT_EQ(dump.find(on_tab[other]) != std::string::npos, other == k) << "capture " << k << ", " << on_tab[other];
        EXPECT_EQ(tests::png_size(name + "-props-" + std::to_string(k) + ".png"),
                  std::optional(std::pair{static_cast<std::uint32_t>(std::ceil(size.width * scale)),
                                          static_cast<std::uint32_t>(std::ceil(size.height * scale))}))
            << k;
    }
    EXPECT_EQ(selected(), 0);
    EXPECT_EQ(saves, 0) << "nothing was stored";
    EXPECT_EQ(last_tab(), 2);
}

// A window closed while its walk waits in the queue ends the walk.
TEST_F(PropertiesWindowOnScreen, TheSnapshotWalkEndsWhenTheWindowCloses) {
    const auto window = open();
    ASSERT_TRUE(window);
    const tests::TempDir dir;
    PropertiesWindow::defer_action(window, properties_window::tab_control(window->root), dir.file("r"), 0);
    SendMessageW(window->window->host()->hwnd(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
    for (int i = 0; i < 5; ++i) tests::pump_pending();
    EXPECT_EQ(tests::names_in(dir.path()), std::vector<std::string>{});
}

}  // namespace

namespace {

// Every control a user can reach on any tab carries a name for a screen
// reader: its caption, its label, its tooltip, or the name the view gives
// it. The rows shown only for a side bar are read with the bar on the left.
TEST_F(PropertiesWindowOnScreen, EveryControlOnEveryTabHasAName) {
    const auto window = open();
    ASSERT_TRUE(window);
    const ElementPtr tabs = properties_window::tab_control(window->root);
    std::size_t controls_read = 0;
    for (const auto edge : {zq_settings::AppBarEdge::Bottom, zq_settings::AppBarEdge::Left}) {
        tests::change_settings([&](zq_settings::SettingsEdit& edit) { edit.set_edge(edge); });
        for (int tab = 0; tab < 4; ++tab) {
            properties_window::select_tab(tabs, tab);
            host::HostWindow::update(window->window->host());
            tests::pump_pending();
            xaml::ElementList listed;
            accessibility::collect_accessible(window->root, listed);
            for (const ElementPtr& element : listed) {
                const std::optional<std::int32_t> role = accessibility::control_role(element);
                if (!role || *role == accessibility::role_page_tab) continue;
                // The previews' buttons are pictures of the bar, never focused.
                if (!focus::is_focusable(element)) continue;
                ++controls_read;
                const xaml::SharedText name = Element::name(element);
                EXPECT_FALSE(xaml::lex::trim(accessibility::accessible_name(element)).empty())
                    << "tab " << tab << ", edge " << static_cast<int>(edge) << ": a " << types::type_name(element->type_id())
                    << " named \"" << (name ? *name : "") << "\" has no accessible name";
            }
        }
    }
    EXPECT_GT(controls_read, 60u) << "every tab's controls were read";
}

// The system's time zones are read once per process: a window opened again
// fills its two lists from what the first one read.
TEST_F(PropertiesWindowOnScreen, OpeningAgainReadsTheTimeZonesNoMore) {
    ASSERT_TRUE(open());
    SendMessageW(properties_window::open_window()->window->host()->hwnd(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
    const std::uint64_t reads = datetime::time_zone_list_reads();

    const auto window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(datetime::time_zone_list_reads(), reads);
    const std::size_t zones = datetime::system_time_zones().size();
    EXPECT_GT(zones, 50u);
    for (const char* name : {"cboTimeZone1", "cboTimeZone2"})
        EXPECT_EQ(Element::items(tests::named(window->root, name)).size(), zones + 1) << name;
}

// The zones are read on a thread of their own. A window opened while the
// read is under way reads nothing on its own thread, shows "(None)" alone
// and fills both lists, the settings' zones selected, when the read ends;
// one opened after the read fills them at once.
TEST_F(PropertiesWindowOnScreen, TheTimeZonesAreReadOffTheWindowsThreadAndFillInWhenRead) {
    const std::vector<datetime::TimeZoneEntry> system = datetime::system_time_zones();
    ASSERT_GT(system.size(), 50u);
    tests::change_settings([&](zq_settings::SettingsEdit& edit) {
        edit.set_clock_time_zone1(system[5].key_name);
        edit.set_clock_time_zone2(system.back().key_name);
    });
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        DWORD reader = 0;
    };
    const auto gate = std::make_shared<Gate>();
    datetime::ZoneListOnce zones([gate] {
        std::unique_lock lock(gate->mutex);
        gate->reader = GetCurrentThreadId();
        gate->changed.wait(lock, [&] { return gate->open; });
        return datetime::time_zones();
    });
    struct Kept {
        explicit Kept(datetime::ZoneListOnce* list) { properties_window::set_zone_list_for_thread(list); }
        ~Kept() { properties_window::set_zone_list_for_thread(nullptr); }
    } kept(&zones);
    const auto release = [gate] {
        {
            const std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->changed.notify_all();
    };
    const xaml::PropertyIds& p = xaml::PropertyIds::get();
    const auto lists_hold = [](const std::shared_ptr<PropertiesWindow>& window, std::size_t count) {
        for (const char* name : {"cboTimeZone1", "cboTimeZone2"})
            if (Element::items(tests::named(window->root, name)).size() != count) return false;
        return true;
    };
    const std::uint64_t reads_here = datetime::time_zone_list_reads_on_this_thread();
    const std::uint64_t reads = datetime::time_zone_list_reads();

    auto window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(datetime::time_zone_list_reads_on_this_thread(), reads_here) << "the opening read nothing itself";
    EXPECT_TRUE(lists_hold(window, 1)) << "the read is still under way";
    for (const char* name : {"cboTimeZone1", "cboTimeZone2"})
        EXPECT_EQ(Element::get_value(tests::named(window->root, name), p.selector_selected_index).as_number(), 0)
            << name;
    release();
    ASSERT_TRUE(tests::pump_until([&] { return lists_hold(window, system.size() + 1); }, 60000))
        << "the lists fill in when the read ends";
    EXPECT_NE(gate->reader, GetCurrentThreadId());
    EXPECT_EQ(datetime::time_zone_list_reads_on_this_thread(), reads_here) << "nothing read on the window's thread";
    EXPECT_EQ(datetime::time_zone_list_reads(), reads + 1);
    const auto shows = [&](const std::shared_ptr<PropertiesWindow>& w, const char* name, std::size_t index) {
        const ElementPtr combo = tests::named(w->root, name);
        EXPECT_EQ(Element::get_value(combo, p.selector_selected_index).as_number(), static_cast<double>(index)) << name;
        EXPECT_EQ(text_of(Element::get_value(combo, p.combo_box_selection_box_item)), system[index - 1].display_name)
            << name;
    };
    shows(window, "cboTimeZone1", 6);
    shows(window, "cboTimeZone2", system.size());
    const auto [first, second] = zq_settings::with(
        [](const zq_settings::Settings& s) { return std::pair(s.clock_time_zone1, s.clock_time_zone2); });
    EXPECT_EQ(first, system[5].key_name) << "filling the lists chose nothing";
    EXPECT_EQ(second, system.back().key_name);
    SendMessageW(window->window->host()->hwnd(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));

    // Read before the window opens (as the program starts the read with
    // itself), the zones are in the lists as it opens.
    ASSERT_TRUE(properties_window::open_or_raise(nullptr, screens::primary_screen(), 1.0));
    window = properties_window::open_window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(lists_hold(window, system.size() + 1));
    shows(window, "cboTimeZone1", 6);
    EXPECT_EQ(datetime::time_zone_list_reads(), reads + 1);
    EXPECT_EQ(datetime::time_zone_list_reads_on_this_thread(), reads_here);
}

}  // namespace

namespace {

// Opening draws the window once: placing it on the screen moves it before
// anyone sees it, and its first frame is the one shown; nothing else is
// measured, arranged or drawn until something changes. The time zones are
// read by then, as the program's are by the time its user opens the window
// (a read that ends later fills the lists in with a frame of its own).
TEST_F(PropertiesWindowOnScreen, OpeningDrawsTheWindowOnce) {
    datetime::ZoneListOnce& zones = properties_window::zone_list();
    zones.start();
    ASSERT_TRUE(tests::pump_until([&] { return zones.ready() != nullptr; }, 600000)) << "the time zones read";
    const std::uint64_t frames = host::counters().frames;
    ASSERT_TRUE(properties_window::open_or_raise(nullptr, screens::primary_screen(), 1.0));
    ASSERT_TRUE(tests::pump_until([&] { return host::counters().frames != frames; }, 60000))
        << "the window's first frame";
    const std::uint64_t measures = layout::counters().measures, arranges = layout::counters().arranges;
    const auto window = properties_window::open_window();
    ASSERT_TRUE(window);
    // ContentRendered and every pass it asks for run.
    tests::pump_until([] { return false; }, 500);
    EXPECT_EQ(host::counters().frames - frames, 1u);
    EXPECT_EQ(layout::counters().measures - measures, 0u);
    EXPECT_EQ(layout::counters().arranges - arranges, 0u);
    EXPECT_TRUE(IsWindowVisible(window->window->host()->hwnd()));
    const RECT r = rect_of(window);
    const screens::Screen screen = screens::primary_screen();
    EXPECT_GE(r.left, screen.work_area.left + 10);
    EXPECT_GE(r.top, screen.work_area.top + 10);
}

// Opening lays the window out in one update pass, at its screen's size
// limits and before it shows: showing it, Loaded and ContentRendered (which
// place it on the screen again) lay out nothing more, and its first frame
// is its only one.
TEST_F(PropertiesWindowOnScreen, OpeningRunsOneUpdatePass) {
    datetime::ZoneListOnce& zones = properties_window::zone_list();
    zones.start();
    ASSERT_TRUE(tests::pump_until([&] { return zones.ready() != nullptr; }, 600000)) << "the time zones read";
    const host::Counters before = host::counters();
    ASSERT_TRUE(properties_window::open_or_raise(nullptr, screens::primary_screen(), 1.0));
    const auto window = properties_window::open_window();
    ASSERT_TRUE(window);
    const std::uint64_t passes = host::counters().passes - before.passes;
    const std::uint64_t measures = layout::counters().measures;
    bool rendered = false;
    Element::add_handler(window->root, "ContentRendered", [&](const ElementPtr&, xaml::EventArgs&) { rendered = true; });
    ASSERT_TRUE(tests::pump_until([&] { return rendered; }, 60000)) << "ContentRendered";
    // What ContentRendered asked for runs.
    tests::pump_pending();
    EXPECT_EQ(passes, 1u) << "passes while opening";
    EXPECT_EQ(host::counters().passes - before.passes, 1u) << "passes until ContentRendered";
    EXPECT_EQ(layout::counters().measures - measures, 0u) << "measures after the opening's pass";
    EXPECT_EQ(host::counters().frames - before.frames, 1u);
    EXPECT_TRUE(IsWindowVisible(window->window->host()->hwnd()));
}

}  // namespace

namespace {

// The first element under the root of that type whose texts start with the
// text.
ElementPtr element_showing(const ElementPtr& root, std::string_view type_name, std::string_view text) {
    const auto type = types::find_type(type_name);
    ElementPtr found;
    Element::visit_subtree(root, [&](const ElementPtr& e) {
        if (found || !type || e->type_id() != *type) return;
        const auto texts = tests::texts_under(e);
        if (!texts.empty() && texts[0] == text) found = e;
    });
    EXPECT_TRUE(found) << type_name << " showing " << text;
    return found;
}

// The profiles list takes its row up to its buttons (long names show
// whole), after the tabs were made one size and again after a language
// change made them so anew.
TEST_F(PropertiesWindowOnScreen, TheProfilesListFillsItsRowUpToItsButtons) {
    const auto window = open();
    ASSERT_TRUE(window);
    properties_window::select_tab(properties_window::tab_control(window->root), 3);
    host::HostWindow::update(window->window->host());
    tests::pump_pending();

    const ElementPtr profiles = tests::named(window->root, "cboProfiles");
    const ElementPtr row = Element::parent(profiles);
    const ElementPtr load = element_showing(row, "Button", "Load");
    ASSERT_TRUE(row && load);
    const tests::RootBox list = tests::box_in_root(profiles), button = tests::box_in_root(load),
                         whole = tests::box_in_root(row);
    EXPECT_NEAR(list.top_left.x, whole.top_left.x, 0.5);
    EXPECT_NEAR(list.bottom_right.x, button.top_left.x - 4, 0.5) << "the list ends where the buttons' margin starts";
    EXPECT_GT(list.bottom_right.x - list.top_left.x, 193);
    EXPECT_TRUE(std::isnan(tests::value_of(profiles, "Width").as_number().value_or(0))) << "its own Auto";
    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_language("Deutsch"); });
    EXPECT_TRUE(std::isnan(tests::value_of(profiles, "Width").as_number().value_or(0))) << "its own Auto";
    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_language("English"); });
}

}  // namespace

namespace {

// A caption of a button narrower than the button sits in its middle: the
// view's own TextBlock style (a minimum width for its labels) does not
// reach into the button's template.
TEST_F(PropertiesWindowOnScreen, TheOkCaptionIsAsWideAsItsTextInTheMiddleOfItsButton) {
    const auto window = open();
    ASSERT_TRUE(window);
    const ElementPtr ok = element_showing(tests::named(window->root, "BottomBar"), "Button", "OK");
    ASSERT_TRUE(ok);
    ElementPtr caption;
    Element::visit_subtree(ok, [&](const ElementPtr& e) {
        if (!caption && (types::is_subtype_named(e->type_id(), "TextBlock") ||
                         types::is_subtype_named(e->type_id(), "AccessText")))
            caption = e;
    });
    ASSERT_TRUE(caption);
    const double text_width = text::desired_size(caption, std::numeric_limits<double>::infinity(),
                                                 std::numeric_limits<double>::infinity()).width;
    const tests::RootBox frame = tests::box_in_root(ok), text = tests::box_in_root(caption);
    EXPECT_NEAR(text.bottom_right.x - text.top_left.x, text_width, 1.0) << "the caption's box";
    EXPECT_NEAR((text.top_left.x + text.bottom_right.x) / 2, (frame.top_left.x + frame.bottom_right.x) / 2, 1.0);
}

}  // namespace

namespace {

// The window's lists, on every tab.
std::vector<ElementPtr> lists_of(const ElementPtr& root) {
    std::vector<ElementPtr> lists;
    const auto add = [&](const ElementPtr& e) {
        if (types::is_subtype_named(e->type_id(), "ComboBox") &&
            std::find(lists.begin(), lists.end(), e) == lists.end())
            lists.push_back(e);
    };
    Element::visit_subtree(root, add);
    for (const ElementPtr& page : properties_window::tab_pages(properties_window::tab_control(root)))
        Element::visit_subtree(page, add);
    return lists;
}

// Shows the tab that holds the element and lays the window out.
void show_tab_of(const std::shared_ptr<PropertiesWindow>& window, const ElementPtr& element) {
    const ElementPtr tabs = properties_window::tab_control(window->root);
    const std::vector<ElementPtr> pages = properties_window::tab_pages(tabs);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        bool holds = false;
        Element::visit_subtree(pages[i], [&](const ElementPtr& e) { holds = holds || e == element; });
        if (holds) properties_window::select_tab(tabs, static_cast<int>(i));
    }
    host::HostWindow::update(window->window->host());
    tests::pump_pending();
}

// Opening builds no item of a closed list, on any tab (the two time-zone
// lists alone hold some 140 zones each), and each list shows its chosen
// entry all the same. A list that drops down builds its own items, its
// chosen one selected, while the others still wait. (Where the focus goes
// in the open list follows the pointer too: the drop-down tests check it.)
TEST_F(PropertiesWindowOnScreen, OpeningBuildsNoItemOfAClosedListAndOneDroppedDownBuildsItsOwn) {
    const std::vector<datetime::TimeZoneEntry> system = datetime::system_time_zones();
    ASSERT_GT(system.size(), 50u);
    tests::change_settings([&](zq_settings::SettingsEdit& edit) { edit.set_clock_time_zone1(system[5].key_name); });
    const auto window = open();
    ASSERT_TRUE(window);
    const xaml::PropertyIds& p = xaml::PropertyIds::get();
    const std::vector<ElementPtr> lists = lists_of(window->root);
    ASSERT_GE(lists.size(), 5u);
    std::size_t items = 0;
    for (const ElementPtr& list : lists) {
        const std::string name = Element::get_value(list, p.framework_element_name).to_text();
        const xaml::ValueList entries = Element::items(list);
        items += entries.size();
        EXPECT_EQ(controls::ItemsControl::built_containers(list).size(), 0u) << name;
        const std::optional<std::int64_t> index = Element::get_value(list, p.selector_selected_index).as_int();
        ASSERT_TRUE(index) << name;
        if (*index < 0) continue;
        ASSERT_LT(static_cast<std::size_t>(*index), entries.size()) << name;
        EXPECT_EQ(Element::get_value(list, p.combo_box_selection_box_item).to_text(),
                  entries[static_cast<std::size_t>(*index)].to_text())
            << name;
    }
    EXPECT_GT(items, 2 * system.size());

    const ElementPtr first = tests::named(window->root, "cboTimeZone1");
    show_tab_of(window, first);
    Element::set_current_value(first, p.combo_box_is_drop_down_open, xaml::Value::boolean(true));
    xaml::ElementList built;
    ASSERT_TRUE(tests::pump_until(
        [&] {
            built = controls::ItemsControl::built_containers(first);
            if (built.size() <= 6) return false;
            const auto shown_in = host::host_window_of(built[6]);
            return shown_in && *shown_in != window->window->host();
        },
        60000))
        << "the dropped-down list shows its items in a window of their own";
    ASSERT_EQ(built.size(), system.size() + 1);
    for (std::size_t k = 0; k < built.size(); ++k) {
        EXPECT_EQ(Element::get_value(built[k], p.list_box_item_is_selected).is_true(), k == 6) << k;
        if (k % 20 == 0) {
            EXPECT_EQ(Element::get_value(built[k], p.content_control_content).to_text(), Element::items(first)[k].to_text())
                << k;
        }
    }
    for (const ElementPtr& list : lists) {
        if (list != first) {
            EXPECT_EQ(controls::ItemsControl::built_containers(list).size(), 0u);
        }
    }
    Element::set_current_value(first, p.combo_box_is_drop_down_open, xaml::Value::boolean(false));
    const ElementPtr popup = Element::lookup_name(first, "PART_Popup");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(tests::pump_until([&] { return !popup::window_of_popup(popup); }, 60000)) << "the drop-down closes";
}

}  // namespace
