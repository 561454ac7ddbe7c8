// The input-language indicator: shown only with its setting and then
// showing the typing language's code and English name, the layout menu,
// layout names read from the "Keyboard Layouts" key, the language
// preferences by full path, and the Japanese IME indicator added and
// removed as the layout changes.

#include <gtest/gtest.h>

#include "app/presentation/culture.h"
#include "xaml/styling/property_bag.h"
#include "base/text.h"
#include "language_test_support.h"
#include "shell/runtime/dispatcher.h"
#include "support/log_capture.h"

namespace {

using xaml::Element;
using xaml::ElementPtr;

// Layout values as the indicator reads them; the low word is the language identifier the tests
// pass to culture_from_lcid, so 0x04090409 & 0xFFFF gives 0x0409.
constexpr std::uintptr_t english_us = 0x04090409;
constexpr std::uintptr_t japanese = 0x04110411;

// Opens a bar whose view holds the real indicator. The input-language system is replaced by
// lambdas over `layouts`, so each test picks what the indicator reads.
class InputLanguage : public taskbar_tests::BarTest {
protected:
    void SetUp() override {
        BarTest::SetUp();
        // The controls are registered before any test body calls open(). The single English layout
        // gives the bar a known list from the start.
        language_controls::register_all();
        set_layouts({english_us});
    }
    void TearDown() override {
        BarTest::TearDown();
        // Clearing the thread's systems drops the lambdas that capture this fixture, so no later
        // code on the thread calls into a destroyed one.
        input_language::set_system_for_thread({});
        japanese_ime::set_system_for_thread({});
    }
    // Swaps the default view's placeholder InputLanguage button for the real control, bound to its
    // host window.
    std::string view_text() override { return language_tests::view_with_indicator(); }

    // The layouts the indicator sees; the first is the one typed with.
    void set_layouts(std::vector<std::uintptr_t> list) {
        // The lambdas read `layouts` at each call, so later set_layouts calls change what the next
        // refresh or tick sees. foreground_layout takes front(), so the list must not be empty.
        layouts = std::move(list);
        input_language::System system;
        system.layouts = [this] { return layouts; };
        system.foreground_layout = [this] { return layouts.front(); };
        // A fixed Windows 10 build. language_preferences_command turns it into the settings page,
        // so a menu Click records that page.
        system.version = [] { return winhelpers::WindowsVersion{10, 0, 19045}; };
        // Records each launch as "file|arguments" instead of running it, and reports success.
        system.shell_execute = [this](const std::string& file, const std::string& arguments) {
            executed.push_back(file + "|" + arguments);
            return true;
        };
        input_language::set_system_for_thread(std::move(system));
    }

    // Updates the host, runs pending dispatcher work, then updates again so that what that work
    // changed is also laid out.
    static void settle(const std::shared_ptr<taskbar::Taskbar>& bar) {
        host::HostWindow::update(bar->host());
        tests::pump_pending();
        host::HostWindow::update(bar->host());
    }
    static ElementPtr indicator(const std::shared_ptr<taskbar::Taskbar>& bar) {
        return Element::lookup_name(bar->root(), "InputLanguage");
    }
    static ElementPtr part(const std::shared_ptr<taskbar::Taskbar>& bar, const char* name) {
        return Element::lookup_name(indicator(bar), name);
    }
    static std::string text_of(const ElementPtr& element, xaml::PropertyId property) {
        const xaml::Value value = Element::get_value(element, property);
        return value.as_string() ? *value.as_string() : std::string("<none>");
    }
    // Returns the dock panel's first child that is an IME indicator, or null, so tests can check
    // both its presence and its identity.
    static ElementPtr ime_in(const std::shared_ptr<taskbar::Taskbar>& bar) {
        for (const ElementPtr& child : Element::children(part(bar, "InputLanguageDockPanel")))
            if (japanese_ime::is_indicator(child)) return child;
        return nullptr;
    }
    std::shared_ptr<taskbar::Taskbar> open_shown() {
        // The setting is turned on before the bar opens, so the indicator starts with its refresh
        // timer armed. Callers assert on the result, because settle is skipped when open fails.
        edit([](auto& e) { e.set_show_input_language(true); });
        auto bar = open();
        if (bar) settle(bar);
        return bar;
    }
    // Runs the refresh timer's work once, without waiting its interval. It fails the test when no
    // timer exists, that is, when the setting is off.
    static void tick(const std::shared_ptr<taskbar::Taskbar>& bar) {
        const auto state = Element::attachment<input_language::InputLanguageState>(indicator(bar));
        ASSERT_TRUE(state && state->refresh_timer);
        dispatcher::tick(*state->refresh_timer);
    }

    std::vector<std::uintptr_t> layouts;
    std::vector<std::string> executed;
};

TEST_F(InputLanguage, FollowsItsSettingAndShowsTheLanguageCodeWithItsEnglishName) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    const auto state = Element::attachment<input_language::InputLanguageState>(indicator(bar));
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->refresh_timer);
    // With the setting off, the indicator keeps its state attachment but has no timer and lays out
    // at zero width.
    EXPECT_EQ(Element::layout(indicator(bar))->render_size.width, 0);

    edit([](auto& e) { e.set_show_input_language(true); });
    settle(bar);
    ASSERT_TRUE(state->refresh_timer);
    EXPECT_EQ(dispatcher::armed_interval(*state->refresh_timer), 200u);
    EXPECT_GT(Element::layout(indicator(bar))->render_size.width, 0);
    // The text is the uppercase two-letter language code and the tooltip is the culture's English
    // name; for 0x0409 the text is "EN".
    EXPECT_EQ(text_of(part(bar, "InputLanguageText"), xaml::PropertyIds::get().text_block_text), "EN");
    EXPECT_EQ(text_of(part(bar, "InputLanguageButton"), xaml::PropertyIds::get().framework_element_tool_tip),
              culture::culture_from_lcid(0x0409)->EnglishName);

    edit([](auto& e) { e.set_show_input_language(false); });
    settle(bar);
    EXPECT_FALSE(state->refresh_timer);
    EXPECT_EQ(Element::layout(indicator(bar))->render_size.width, 0);
}

TEST_F(InputLanguage, ARefreshWithTheSameLanguageWritesNothingAndAnUnknownOneKeepsTheOld) {
    const auto bar = open_shown();
    ASSERT_TRUE(bar);
    // The test compares the CultureInfo object held in LocaleIdentifier, so an equal pointer means
    // the refresh wrote no new value.
    const xaml::PropertyId locale = types::find_member(indicator(bar)->type_id(), "LocaleIdentifier")->property;
    const auto before = Element::get_value(indicator(bar), locale).downcast_object<culture::CultureInfo>();
    ASSERT_TRUE(before);
    input_language::refresh(indicator(bar));
    EXPECT_EQ(Element::get_value(indicator(bar), locale).downcast_object<culture::CultureInfo>(), before);

    tests::LogCapture log;
    set_layouts({0x0000ABCD});  // a language without a locale name
    input_language::refresh(indicator(bar));
    EXPECT_EQ(Element::get_value(indicator(bar), locale).downcast_object<culture::CultureInfo>(), before);
    // The log line is the only trace of the failed lookup, since the property keeps the earlier
    // culture.
    const auto lines = log.texts();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "InputLanguage: Error getting locale identifier"), lines.end());

    // Only the front layout counts: with Japanese first the text becomes "JA" even though English
    // is still installed.
    set_layouts({japanese, english_us});
    input_language::refresh(indicator(bar));
    EXPECT_EQ(text_of(part(bar, "InputLanguageText"), xaml::PropertyIds::get().text_block_text), "JA");
}

TEST_F(InputLanguage, TheMenuListsEachLayoutWithTheCurrentCheckedThenTheLanguagePreferences) {
    const auto bar = open_shown();
    ASSERT_TRUE(bar);
    // The real list, as the system gives it (Wine installs one layout).
    input_language::set_system_for_thread({});
    // Reads the live list from the restored default system, the same source the menu is built
    // from, so the counts match whatever is installed.
    const std::vector<std::uintptr_t> installed = input_language::system().layouts();
    ASSERT_FALSE(installed.empty());
    const ElementPtr menu = input_language::build_layout_menu(indicator(bar));
    const xaml::ValueList items = Element::items(menu);
    // One item per layout, then a separator and the preferences item: one layout gives three
    // items.
    ASSERT_EQ(items.size(), installed.size() + 2);
    // The real system now answers, so the checked item is compared with the thread's own layout.
    const HKL current = GetKeyboardLayout(0);
    for (std::size_t i = 0; i < installed.size(); ++i) {
        const ElementPtr item = items[i].as_element();
        ASSERT_TRUE(item);
        EXPECT_EQ(Element::get_bool(item, xaml::PropertyIds::get().menu_item_is_checked),
                  installed[i] == reinterpret_cast<std::uintptr_t>(current));
        const ElementPtr header = Element::get_value(item, xaml::PropertyIds::get().headered_items_control_header).as_element();
        ASSERT_TRUE(header);
        // Each header's DataContext is a PropertyBag whose "Code" and "Layout" entries hold the
        // code and the layout name.
        const auto bag = Element::get_value(header, xaml::PropertyIds::get().framework_element_data_context)
                             .downcast_object<xaml::PropertyBag>();
        ASSERT_TRUE(bag);
        const auto culture = culture::culture_from_lcid(installed[i] & 0xFFFF);
        std::string code = culture->TwoLetterIsoLanguageName;
        // The expected code is the culture's two-letter ISO name uppercased, for example "en"
        // becomes "EN".
        for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(*bag->get("Code")->as_string(), code);
        EXPECT_EQ(*bag->get("Layout")->as_string(), input_language::layout_name(installed[i]));
    }
    EXPECT_EQ(types::type_name(items[installed.size()].as_element()->type_id()), "Separator");
    const ElementPtr last = items.back().as_element();
    EXPECT_EQ(text_of(last, xaml::PropertyIds::get().headered_items_control_header), "_Language preferences...");

    // The fake system is put back before the click, so the launch lands in `executed`. Its Windows
    // 10 version yields the settings URI with empty arguments.
    set_layouts({english_us});
    Element::raise_event(last, "Click");
    ASSERT_EQ(executed.size(), 1u);
    EXPECT_EQ(executed[0], "ms-settings:regionlanguage|");
}

TEST_F(InputLanguage, TheLanguagePreferencesAreTheSettingsPageOrTheControlPanelByItsFullPath) {
    const auto [page, none] = input_language::language_preferences_command({10, 0, 19045});
    EXPECT_EQ(page, "ms-settings:regionlanguage");
    EXPECT_EQ(none, "");
    const auto [control, arguments] = input_language::language_preferences_command({6, 1, 7601});
    EXPECT_EQ(arguments, "input.dll");
    // ":\\" at index 1 demands a drive-letter path rather than a bare name. The length check
    // guards the substr, because "\\control.exe" is 12 characters.
    EXPECT_TRUE(control.size() > 12 && control.find(":\\") == 1) << control;
    EXPECT_EQ(tlx::ascii_lower(control.substr(control.size() - 12)), "\\control.exe");
}

TEST_F(InputLanguage, TheTickAddsTheImeIndicatorForJapaneseAndRemovesItAfter) {
    const auto bar = open_shown();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(ime_in(bar));
    set_layouts({japanese, english_us});
    // A tick with Japanese in front adds the IME indicator; the second tick below must find the
    // same one and add none.
    tick(bar);
    const ElementPtr ime = ime_in(bar);
    ASSERT_TRUE(ime);
    const auto text_visibility = [&] {
        return Element::get_value(part(bar, "InputLanguageText"), xaml::PropertyIds::get().ui_element_visibility)
            .enum_member(xaml::EnumType::Visibility);
    };
    // Visibility is compared as its enum number: 0 while the code shows beside the IME indicator,
    // 2 once Japanese is the only layout.
    EXPECT_EQ(text_visibility(), 0);
    tick(bar);
    EXPECT_EQ(ime_in(bar), ime) << "one indicator only";

    // Japanese as the only layout: the code is left out.
    set_layouts({japanese});
    tick(bar);
    EXPECT_EQ(text_visibility(), 2);

    // The state is kept before removal, so the test can check that the timer and started flag were
    // cleared after the indicator left the tree.
    const auto state = Element::attachment<japanese_ime::JapaneseImeState>(ime);
    ASSERT_TRUE(state);
    set_layouts({english_us, japanese});
    tick(bar);
    EXPECT_FALSE(ime_in(bar));
    EXPECT_FALSE(Element::parent(ime));
    EXPECT_EQ(text_visibility(), 0);
    EXPECT_FALSE(state->timer);
    EXPECT_FALSE(state->started);

    // Switching the indicator off removes the IME indicator too.
    set_layouts({japanese, english_us});
    tick(bar);
    ASSERT_TRUE(ime_in(bar));
    // Switching the setting off goes through settle, not a tick, and must still take the IME
    // indicator out of the dock panel.
    edit([](auto& e) { e.set_show_input_language(false); });
    settle(bar);
    EXPECT_FALSE(ime_in(bar));
}

// A "Keyboard Layouts" key of the test's own, in HKCU.
class LayoutNames : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps each test process's key apart. TearDown deletes the whole tree.
        path_ = L"Software\\Tallowix tests\\Keyboard Layouts " + std::to_wstring(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                                  nullptr),
                  ERROR_SUCCESS);
        // Subkeys are named by layout id. Two have no "Layout Id", one has "0002", and one has "
        // +00C0 " to exercise trimming.
        add(L"00000409", L"US", nullptr);
        add(L"00010409", L"United States-Dvorak", L"0002");
        add(L"a0000409", L"Custom", L" +00C0 ");
        add(L"00000411", L"Japanese", nullptr);
    }
    void TearDown() override {
        // Runs even when SetUp's ASSERT failed; key_ is then null and only the tree deletion runs.
        if (key_) RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    }
    void add(const wchar_t* name, const wchar_t* text, const wchar_t* id) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyExW(key_, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
        const auto set = [&](const wchar_t* value, const wchar_t* data) {
            RegSetValueExW(sub, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                           static_cast<DWORD>((wcslen(data) + 1) * sizeof(wchar_t)));
        };
        set(L"Layout Text", text);
        if (id) set(L"Layout Id", id);
        RegCloseKey(sub);
    }
    std::wstring path_;
    HKEY key_ = nullptr;
};

// A worked case: for 0xF0020409 the high word is 0xF002, whose low 12 bits 0x002 match the "0002"
// Layout Id under 00010409.
TEST_F(LayoutNames, ComeFromTheKeyOfTheHighWordOrOfTheMatchingLayoutId) {
    const struct {
        std::uintptr_t layout;
        const char* name;
    } cases[] = {
        {0x04090409, "US"},
        {0x00000409, "US"},  // a high word of 0 uses the low word
        {0x04110411, "Japanese"},
        {0xF0020409, "United States-Dvorak"},  // "Layout Id" 0002
        {0xF0C00409, "Custom"},                // "+00C0", trimmed
        {0xF1C00409, "<Unknown>"},             // 0x1C0: only the low 12 bits of the high word count
        {0xF0FF0409, "<Unknown>"},
        {0x08040804, "<Unknown>"},
    };
    // layout_name_in takes the key directly, so the cases run against this fixture's entries
    // rather than the system's.
    for (const auto& c : cases)
        EXPECT_EQ(input_language::layout_name_in(key_, c.layout), c.name) << std::hex << c.layout;
}

// Unlike the cases above, layout_name reads the system's own key.
TEST(LayoutNamesOnThisSystem, AnUnknownLayoutIsUnknown) {
    // Wine has no "Keyboard Layouts" key: every name reads as unknown there.
    EXPECT_EQ(input_language::layout_name(0xF0FF0409), "<Unknown>");
}

}  // namespace
