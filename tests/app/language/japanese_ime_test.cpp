// The Japanese IME indicator against a fake IME channel (Wine has no
// Japanese IME): the mode shown for each conversion mode, the menu's check
// marks, the toggle and the commands as the IME window receives them, the
// keys of the input-method switch, the tools by their full path, and the
// bar kept free of the IME's waits: every WM_IME_CONTROL goes out from the
// indicator's worker, and a held IME window neither stalls the bar nor
// piles up queries.

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "app/language/ime_worker.h"
#include "base/text.h"
#include "language_test_support.h"
#include "shell/runtime/dispatcher.h"

namespace {

using japanese_ime::ImeMode;
using xaml::Element;
using xaml::ElementPtr;

TEST(ImeModes, EachConversionModeShowsItsTextAndMode) {
    const struct {
        std::uint32_t conversion;
        const char* status;
        ImeMode mode;
    } cases[] = {
        {0x8 | 0x1 | 0x2, "\xE3\x82\xAB", ImeMode::FullKatakana},
        {0x8 | 0x1, "\xE3\x81\x82", ImeMode::FullHiragana},
        {0x8, "\xEF\xBC\xA1", ImeMode::FullAlphanumeric},
        {0x8 | 0x2, "\xEF\xBC\xA1", ImeMode::FullAlphanumeric},
        {0x1 | 0x2, "\xEF\xBD\xB6", ImeMode::HalfKatakana},
        {0x2, "\xEF\xBD\xB6", ImeMode::HalfKatakana},
        {0x1, "A", ImeMode::HalfAlphanumeric},
        {0x0, "A", ImeMode::HalfAlphanumeric},
        {0x10 | 0x8 | 0x1, "\xE3\x81\x82", ImeMode::FullHiragana},  // other bits do not matter
    };
    for (const auto& c : cases) {
        const auto shown = japanese_ime::mode_for_conversion(c.conversion);
        EXPECT_EQ(shown.status, c.status) << c.conversion;
        EXPECT_EQ(shown.mode, c.mode) << c.conversion;
        // Half-width texts are the letter alone: no combining mark, no NUL.
        EXPECT_EQ(shown.status.find('\0'), std::string::npos);
        EXPECT_EQ(shown.status.find("\xCC\xBA"), std::string::npos);
    }
    EXPECT_EQ(japanese_ime::closed_mode().status, "A");
    EXPECT_EQ(japanese_ime::closed_mode().mode, ImeMode::Direct);
    EXPECT_EQ(japanese_ime::with_mode_bits(0x10 | 0x8 | 0x1, 0x3), 0x10u | 0x3u);
}

std::set<std::string> checked(ImeMode mode, bool romaji, std::uint32_t sentence) {
    std::set<std::string> names;
    for (const auto& check : japanese_ime::menu_checks(mode, romaji, sentence))
        if (check.checked) names.insert(std::string(check.name));
    return names;
}

TEST(ImeModes, TheCheckMarksFollowTheModeTheInputMethodAndTheConversion) {
    EXPECT_EQ(checked(ImeMode::Direct, true, 8), std::set<std::string>{"JapaneseIme_direct"});
    EXPECT_EQ(checked(ImeMode::FullKatakana, true, 8),
              (std::set<std::string>{"JapaneseIme_full_shape_katakana", "JapaneseIme_input_key_roma",
                                     "JapaneseIme_conversion_general"}));
    EXPECT_EQ(checked(ImeMode::HalfAlphanumeric, false, 0),
              (std::set<std::string>{"JapaneseIme_alphanumeric", "JapaneseIme_input_key_kana",
                                     "JapaneseIme_conversion_none"}));
}

// An indicator in the bar whose target is a made-up window of another
// program with the Japanese layout, and whose IME window is the fake.
class JapaneseIme : public taskbar_tests::BarTest {
protected:
    void SetUp() override {
        BarTest::SetUp();
        language_controls::register_all();
        ui_thread = GetCurrentThreadId();
        input_language::System languages;
        languages.layouts = [] { return std::vector<std::uintptr_t>{0x04110411, 0x04090409}; };
        languages.foreground_layout = [] { return std::uintptr_t{0x04110411}; };
        input_language::set_system_for_thread(std::move(languages));

        japanese_ime::System system;
        system.foreign_foreground = [this] { return target; };
        system.window_layout = [this](HWND) { return layout.load(); };
        system.ime_window = [this](HWND) { return ime.hwnd(); };
        system.send_control = [this](HWND window, std::uintptr_t code, std::intptr_t value) {
            if (GetCurrentThreadId() == ui_thread) ++sends_on_ui_thread;
            ++sends;
            // The program gives an IME 200 ms (the winhelpers tests show
            // it); the fake answers at once unless held, but a busy machine
            // can keep its thread from running for longer than that.
            DWORD_PTR answer = 0;
            const LRESULT sent =
                SendMessageTimeoutW(window, WM_IME_CONTROL, code, value, SMTO_ABORTIFHUNG, 20000, &answer);
            return winhelpers::ImeControlReply{sent != 0, static_cast<std::intptr_t>(answer)};
        };
        system.kana_input = [this] { return kana.load(); };
        system.focus = [this](HWND window) { focused = window; };
        system.send_keys = [this](const std::vector<japanese_ime::KeyInput>& keys) {
            const std::lock_guard lock(keys_mutex);
            key_calls.push_back(keys);
        };
        system.shell_execute = [this](const std::string& file, const std::string& arguments) {
            executed.push_back(file + "|" + arguments);
            return true;
        };
        japanese_ime::set_system_for_thread(std::move(system));
        edit([](auto& e) { e.set_show_input_language(true); });
        bar = open();
        ASSERT_TRUE(bar);
        host::HostWindow::update(bar->host());
        tests::pump_pending();
        const ElementPtr language = Element::lookup_name(bar->root(), "InputLanguage");
        japanese_ime::sync_with_layout(language);
        for (const ElementPtr& child : Element::children(Element::lookup_name(language, "InputLanguageDockPanel")))
            if (japanese_ime::is_indicator(child)) indicator = child;
        ASSERT_TRUE(indicator);
    }
    void TearDown() override {
        ime.release();
        if (bar) bar->close();
        bar.reset();
        BarTest::TearDown();
        // The workers' jobs call this fixture: they end before it does.
        EXPECT_TRUE(tests::wait_until([] { return japanese_ime::ImeWorker::running_threads() == 0; }, 20000));
        input_language::set_system_for_thread({});
        japanese_ime::set_system_for_thread({});
    }
    std::string view_text() override { return language_tests::view_with_indicator(); }

    std::shared_ptr<japanese_ime::JapaneseImeState> state() const {
        return Element::attachment<japanese_ime::JapaneseImeState>(indicator);
    }
    std::string property(const char* name) const {
        const xaml::Value value = Element::get_value(indicator, types::find_member(indicator->type_id(), name)->property);
        if (const std::string* s = value.as_string()) return *s;
        return value.as_bool() ? (*value.as_bool() ? "true" : "false") : "<none>";
    }
    std::set<std::string> checked_items() const {
        std::set<std::string> names;
        for (const auto& check : japanese_ime::menu_checks(ImeMode::Direct, true, 0)) {
            const ElementPtr item = Element::lookup_name(indicator, check.name);
            EXPECT_TRUE(item) << check.name;
            if (item && Element::get_bool(item, xaml::PropertyIds::get().menu_item_is_checked))
                names.insert(std::string(check.name));
        }
        return names;
    }
    // One poll, waited for until its answer arrived. A query already in
    // flight (the poll timer's) may have read the fake before the test
    // changed it: its answer comes first.
    void poll() {
        ASSERT_TRUE(tests::pump_until([&] { return !state()->query_pending; }, 20000));
        japanese_ime::update_status(indicator);
        ASSERT_TRUE(tests::pump_until([&] { return !state()->query_pending; }, 20000));
    }
    void click(const char* handler) {
        xaml::EventArgs args;
        japanese_ime::run_handler(indicator, handler, indicator, args);
    }
    // Waits until the worker has done what was asked before this call.
    void drain() {
        ASSERT_TRUE(tests::pump_until([&] { return !state()->query_pending; }, 20000));
        japanese_ime::update_status(indicator);  // queued behind the commands
        ASSERT_TRUE(tests::pump_until([&] { return !state()->query_pending; }, 20000));
    }

    language_tests::FakeIme ime;
    HWND target = reinterpret_cast<HWND>(0x1234);
    std::atomic<std::uintptr_t> layout{0x04110411};
    std::atomic<bool> kana{false};
    std::atomic<HWND> focused{nullptr};
    DWORD ui_thread = 0;
    std::atomic<int> sends{0};
    std::atomic<int> sends_on_ui_thread{0};
    std::mutex keys_mutex;
    std::vector<std::vector<japanese_ime::KeyInput>> key_calls;
    std::vector<std::string> executed;
    std::shared_ptr<taskbar::Taskbar> bar;
    ElementPtr indicator;
};

TEST_F(JapaneseIme, AClosedImeShowsDirectInputWithOnlyDirectChecked) {
    poll();
    EXPECT_EQ(property("JapaneseImeStatus"), "A");
    EXPECT_EQ(property("JapaneseImeEnabled"), "true");
    EXPECT_EQ(property("JapaneseImeTip"), "");  // no dictionary in the test: the key is missing
    EXPECT_EQ(checked_items(), std::set<std::string>{"JapaneseIme_direct"});
    EXPECT_EQ(state()->mode, ImeMode::Direct);
}

TEST_F(JapaneseIme, AnOpenImeShowsItsModeAndInputMethod) {
    ime.open = true;
    ime.conversion = 0xB;
    ime.sentence = 8;
    poll();
    EXPECT_EQ(property("JapaneseImeStatus"), "\xE3\x82\xAB");
    EXPECT_EQ(checked_items(), (std::set<std::string>{"JapaneseIme_full_shape_katakana", "JapaneseIme_input_key_roma",
                                                      "JapaneseIme_conversion_general"}));
    kana = true;
    ime.conversion = 0x3;
    ime.sentence = 0;
    poll();
    EXPECT_EQ(property("JapaneseImeStatus"), "\xEF\xBD\xB6");
    EXPECT_EQ(checked_items(), (std::set<std::string>{"JapaneseIme_kana", "JapaneseIme_input_key_kana",
                                                      "JapaneseIme_conversion_none"}));

    // Romaji Input sends the switch keys once; Kana Input (already kana)
    // sends nothing.
    click("JapaneseIme_input_key_kana_OnClick");
    click("JapaneseIme_input_key_roma_OnClick");
    drain();
    const std::lock_guard lock(keys_mutex);
    ASSERT_EQ(key_calls.size(), 1u);
    EXPECT_EQ(key_calls[0].size(), 6u);
    EXPECT_EQ(key_calls[0][2].key, 0xF2);
}

TEST_F(JapaneseIme, AnEnglishTargetOrNoImeWindowDisablesTheButton) {
    poll();
    ime.clear();
    layout = 0x04090409;
    poll();
    EXPECT_EQ(property("JapaneseImeStatus"), "\xE2\x9C\x96");
    EXPECT_EQ(property("JapaneseImeEnabled"), "false");
    EXPECT_EQ(ime.received().size(), 0u) << "an English target's IME is not asked";
}

TEST_F(JapaneseIme, TheButtonTogglesTheImeAndTheMenuSetsItsModes) {
    click("JapaneseIme_OnClick");
    drain();
    EXPECT_TRUE(ime.open);
    EXPECT_EQ(focused.load(), target);
    click("JapaneseIme_OnClick");
    drain();
    EXPECT_FALSE(ime.open);

    ime.conversion = 0x10;
    click("JapaneseIme_full_shape_hiragana_OnClick");
    drain();
    EXPECT_TRUE(ime.open);
    EXPECT_EQ(ime.conversion.load(), 0x10u | 0x9u);
    click("JapaneseIme_kana_OnClick");
    click("JapaneseIme_conversion_general_OnClick");
    drain();
    EXPECT_EQ(ime.conversion.load(), 0x10u | 0x3u);
    EXPECT_EQ(ime.sentence.load(), 8u);
    click("JapaneseIme_conversion_none_OnClick");
    click("JapaneseIme_direct_OnClick");
    drain();
    EXPECT_EQ(ime.sentence.load(), 0u);
    EXPECT_FALSE(ime.open);
    EXPECT_EQ(property("JapaneseImeStatus"), "A");
    EXPECT_EQ(sends_on_ui_thread.load(), 0);
}

TEST_F(JapaneseIme, TheToolsStartByTheirFullPathInTheSystemFolder) {
    click("JapaneseIme_open_properties_OnClick");
    click("JapaneseIme_open_add_word_dictionary_OnClick");
    ASSERT_TRUE(tests::pump_until([&] { return executed.size() == 2; }, 20000));
    const auto path = japanese_ime::tool_path("imjpset.exe");
    ASSERT_TRUE(path);
    EXPECT_EQ(executed[0], *path + "|");
    EXPECT_EQ(tlx::ascii_lower(path->substr(path->size() - 22)), "\\ime\\imejp\\imjpset.exe");
    EXPECT_EQ(path->find(":\\"), 1u) << *path;
    EXPECT_EQ(executed[1], *japanese_ime::tool_path("imjpdct.exe") + "|-w");
}

TEST_F(JapaneseIme, AHeldImeWindowNeitherStallsTheBarNorPilesUpQueries) {
    // Only the polls made here: the indicator's own poll every 200 ms would
    // add queries as a busy machine stretches the wait.
    if (const auto timer = std::exchange(state()->timer, std::nullopt)) dispatcher::kill_timer(*timer);
    ime.hold();
    // Polls and a click while the IME does not answer: none of them waits
    // on the UI thread, and only one query is under way.
    for (int i = 0; i < 20; ++i) japanese_ime::update_status(indicator);
    click("JapaneseIme_OnClick");
    EXPECT_TRUE(state()->query_pending);
    EXPECT_EQ(sends_on_ui_thread.load(), 0);
    ime.release();
    ASSERT_TRUE(tests::pump_until([&] { return !state()->query_pending; }, 20000));
    drain();
    // The first query plus the toggle's two messages plus the last query:
    // the twenty polls were not queued behind each other.
    EXPECT_LE(sends.load(), 8);
    EXPECT_EQ(sends_on_ui_thread.load(), 0);
}

TEST_F(JapaneseIme, RemovingTheIndicatorEndsItsWorker) {
    poll();
    const int before = japanese_ime::ImeWorker::running_threads();
    ASSERT_GE(before, 1);
    const auto record = state();
    japanese_ime::remove(indicator);
    EXPECT_FALSE(record->worker);
    EXPECT_FALSE(record->timer);
    EXPECT_FALSE(record->started);
    EXPECT_TRUE(tests::wait_until([&] { return japanese_ime::ImeWorker::running_threads() == before - 1; }, 20000));
}

}  // namespace
