// The parts of the properties window that code fills: the about line, the
// heights of the two bar previews, the time-zone lists and the Win+number
// warning, on the view over "English" (the window's reactions to the
// settings are shown on the real window in properties_window_test.cpp).

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/presentation/look_fixture.h"
#include "app/presentation/message_box.h"
#include "app/properties/properties_view_support.h"
#include "app/properties/properties_window.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/store.h"
#include "xaml/types/property_ids.h"

namespace {

using tests::named;
using tests::value_of;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

using tests::text_of;

class PropertiesPanels : public testing::Test {
protected:
    // The window is pointed at this view's root before any test body runs, so every static update
    // call below finds its named elements in this test's own view.
    PropertiesPanels() {
        window->root = view.root;
    }

    tests::LookFixture look;
    // Members initialize in declaration order, so look is built before build_properties_view
    // receives it; declaring view above look would hand the builder an unconstructed fixture.
    tests::PropertiesViewBuild view = tests::build_properties_view(look);
    std::shared_ptr<PropertiesWindow> window = std::make_shared<PropertiesWindow>();
};

// Changing the language alone does not touch the view: the second update_about call is what
// rewrites the version text in the new language.
TEST_F(PropertiesPanels, TheAboutLineNamesTheProgramAndItsVersionInTheLanguage) {
    PropertiesWindow::update_about(window);
    EXPECT_EQ(text_of(value_of(named(view.root, "gbTallowin"), "Header")), "Tallowix");
    EXPECT_EQ(text_of(value_of(named(view.root, "txtVersion"), "Text")), "Version 1.0.0");

    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_language("العربية"); });
    PropertiesWindow::update_about(window);
    EXPECT_EQ(text_of(value_of(named(view.root, "txtVersion"), "Text")), "الإصدار 1.0.0");
}

TEST_F(PropertiesPanels, PreviewsAreAsTallAsTheThemesBarAndTallerWhileUnlocked) {
    // A theme of the user's with a thicker bar, one length an Int32.
    const std::string name = "Tall Preview " + std::to_string(GetCurrentProcessId());
    // The unlocked size is written as an Int32 while the height is a Double, so the preview must
    // add an integer resource to a double one: 40.5 + 6 = 46.5.
    const std::string file = tests::write_user_dictionary(
        "Themes", name,
        "<s:Double x:Key=\"TaskbarHeight\">40.5</s:Double><s:Int32 x:Key=\"TaskbarUnlockedSize\">6</s:Int32>");
    // An empty path means the theme file was not written, so the test stops before selecting a
    // theme that cannot be loaded.
    ASSERT_FALSE(file.empty());
    // Heights are read as optional numbers, so a missing or non-numeric height compares unequal
    // instead of passing as zero.
    const auto heights = [&] {
        return std::vector<std::optional<double>>{
            value_of(named(view.root, "TaskbarAppearancePreviewControl"), "Height").as_number(),
            value_of(named(view.root, "NotificationAreaPreviewControl"), "Height").as_number()};
    };
    using Heights = std::vector<std::optional<double>>;

    // The lock is set explicitly so that the first check sees the System theme's 28 with no
    // unlocked margin added, whatever the stored setting was.
    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_lock_taskbar(true); });
    PropertiesWindow::update_previews(window);
    EXPECT_EQ(heights(), (Heights{28.0, 28.0})) << "the System theme's bar";

    tests::change_settings([&](zq_settings::SettingsEdit& edit) { edit.set_theme(name); });
    PropertiesWindow::update_previews(window);
    EXPECT_EQ(heights(), (Heights{40.5, 40.5}));
    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_lock_taskbar(false); });
    PropertiesWindow::update_previews(window);
    // Unlocked, each preview grows by the theme's TaskbarUnlockedSize: 40.5 + 6 gives 46.5.
    EXPECT_EQ(heights(), (Heights{46.5, 46.5}));

    // The theme is switched back to System before its file is deleted, so the setting no longer
    // names a theme whose dictionary is gone.
    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_theme("System"); });
    EXPECT_TRUE(DeleteFileW(tlx::to_wide(file).c_str()));
}

// Index 0 of each list is "(None)" and zone i sits at i + 1, so Tokyo, the third entry, is index 3
// and Hawaii is index 1.
TEST_F(PropertiesPanels, TimeZoneListsOfferNoneThenTheZonesAndSelectTheSettings) {
    const std::vector<datetime::TimeZoneEntry> zones = {
        {"Hawaiian Standard Time", "(UTC-10:00) Hawaii", 600},
        {"W. Europe Standard Time", "(UTC+01:00) Amsterdam, Berlin", -60},
        {"Tokyo Standard Time", "(UTC+09:00) Osaka, Sapporo, Tokyo", -540},
    };
    struct Case {
        std::string first, second;
        std::int32_t first_index, second_index;
    };
    // Names are matched exactly: "Atlantis" is not in the list and "tokyo standard time" differs
    // in case, so both fall back to index 0.
    const Case cases[] = {
        {"", "", 0, 0},
        {"Tokyo Standard Time", "Hawaiian Standard Time", 3, 1},
        // A zone the system no longer lists, or one in another case: "(None)".
        {"Atlantis Standard Time", "tokyo standard time", 0, 0},
        {"W. Europe Standard Time", "W. Europe Standard Time", 2, 2},
    };
    // Only the first case fills the lists; the later ones call select_time_zones alone, checking
    // that it follows changed settings without refilling.
    bool first_fill = true;
    for (const Case& c : cases) {
        tests::change_settings([&](zq_settings::SettingsEdit& edit) {
            edit.set_clock_time_zone1(c.first);
            edit.set_clock_time_zone2(c.second);
        });
        if (first_fill) {
            PropertiesWindow::fill_time_zones(window, zones);
            first_fill = false;
        } else {
            PropertiesWindow::select_time_zones(window);
        }
        EXPECT_EQ(value_of(named(view.root, "cboTimeZone1"), "SelectedIndex").as_number(), c.first_index) << c.first;
        EXPECT_EQ(value_of(named(view.root, "cboTimeZone2"), "SelectedIndex").as_number(), c.second_index) << c.second;
        // filling_lists must report false once each fill or select call has returned.
        EXPECT_FALSE(properties_window::filling_lists());
    }
    // Both lists hold the same items: "(None)" first, then each zone's display name in the order
    // given.
    for (const std::string_view name : {"cboTimeZone1", "cboTimeZone2"}) {
        const Value items = value_of(named(view.root, name), "Items");
        ASSERT_TRUE(items.as_array()) << name;
        std::vector<std::string> texts;
        for (const Value& item : *items.as_array()) texts.push_back(text_of(item));
        EXPECT_EQ(texts, (std::vector<std::string>{"(None)", "(UTC-10:00) Hawaii", "(UTC+01:00) Amsterdam, Berlin",
                                                   "(UTC+09:00) Osaka, Sapporo, Tokyo"}))
            << name;
    }

    // What a selection stands for.
    EXPECT_EQ(PropertiesWindow::zone_at(window, Value::int32(0)), "");
    // zone_at maps an index back to a zone id: 3.9 gives Tokyo, so a fraction is cut to 3; 4 is
    // past the last zone, and -1 or a string is no index, so each of those gives "".
    EXPECT_EQ(PropertiesWindow::zone_at(window, Value::int32(1)), "Hawaiian Standard Time");
    EXPECT_EQ(PropertiesWindow::zone_at(window, Value::number(3.9)), "Tokyo Standard Time");
    EXPECT_EQ(PropertiesWindow::zone_at(window, Value::int32(4)), "");
    EXPECT_EQ(PropertiesWindow::zone_at(window, Value::int32(-1)), "");
    EXPECT_EQ(PropertiesWindow::zone_at(window, Value::string("2")), "");
}

TEST_F(PropertiesPanels, TheHotkeyWarningIsOneInformationBoxWithTheLanguagesTexts) {
    struct Shown {
        std::wstring text, caption;
        std::uint32_t flags;
    };
    std::vector<Shown> shown;
    // The presenter records each box instead of showing one, and answers IDOK as if OK were
    // pressed.
    message_box::set_presenter([&](HWND, const std::wstring& text, const std::wstring& caption, std::uint32_t flags) {
        shown.push_back({text, caption, flags});
        return IDOK;
    });
    PropertiesWindow::show_hotkey_warning(window);
    // The presenter is reset before any assertion, because a failing ASSERT returns early and
    // would leave it capturing into this destroyed local vector.
    message_box::set_presenter(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, L"Tallowix Hotkeys");
    EXPECT_NE(shown[0].text.find(L"will override Windows taskbar hotkeys"), std::wstring::npos);
    // MB_ICONMASK and MB_TYPEMASK split the flags into icon bits and button bits, so each is
    // checked alone: an information icon and a single OK button.
    EXPECT_EQ(shown[0].flags & MB_ICONMASK, static_cast<std::uint32_t>(MB_ICONINFORMATION));
    EXPECT_EQ(shown[0].flags & MB_TYPEMASK, static_cast<std::uint32_t>(MB_OK));
}

}  // namespace
