// The bar's Windows-key shortcuts sent as real input: the hotkey thread's
// low-level hook takes Win+T, Win+B, the keyboard mode's keys and
// Win+number, hands them to this thread, and the bar acts on them. Where a
// hook of the test's own sees no injected key, asked first, the tests skip.

#include "keyboard_mode_fixture.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/app_records.h"
#include "shell/runtime/winhelpers.h"
#include "support/key_watch.h"

namespace {

using keyboard_mode_tests::ClickCatcher;
using keyboard_mode_tests::KeyboardMode;

struct Key {
    WORD key;
    bool up;
};

std::vector<INPUT> key_inputs(const std::vector<Key>& keys) {
    std::vector<INPUT> inputs;
    for (const Key& k : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = k.key;
        input.ki.dwFlags = k.up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    }
    return inputs;
}

void send_keys(std::initializer_list<Key> keys) {
    std::vector<INPUT> inputs = key_inputs(keys);
    ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
}

void tap(WORD key) {
    send_keys({{key, false}, {key, true}});
}

void win_chord(WORD key) {
    winhelpers::send_key_chord({VK_LWIN, key});
}

constexpr WORD modifiers[] = {VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU, VK_LSHIFT, VK_RSHIFT, VK_LWIN, VK_RWIN};

// The modifier keys the system takes for held, by name.
std::string held_modifiers() {
    std::string held;
    for (const WORD key : modifiers)
        if (GetAsyncKeyState(key) & 0x8000) held += " " + std::to_string(key);
    return held.empty() ? " none" : held;
}

// Releases modifier keys an earlier program or test left held: with Ctrl
// or Alt held the hook rightly lets Win+T and Win+number pass.
void release_modifiers() {
    for (const WORD key : modifiers)
        if (GetAsyncKeyState(key) & 0x8000) send_keys({{key, true}});
    tests::pump_until([] { return held_modifiers() == " none"; }, 5000);
}

// No mouse button reads down (a mode would end at its first check).
bool mouse_buttons_up() {
    for (const int button : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON})
        if (GetAsyncKeyState(button) & 0x8000) return false;
    return true;
}

std::size_t count_lines(const tests::LogCapture& log, const tests::LoggedLine& wanted) {
    const auto lines = log.lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), wanted));
}

// The keys a low-level keyboard hook put in before the program's sees: those
// the program's hook passes on to the rest of the system (a hook that takes
// a key calls no older hook). Its thread keeps taking its messages, as a
// hook thread must.
class KeysPassedOn {
public:
    KeysPassedOn() {
        thread_ = std::thread([this] {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
            HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, &KeysPassedOn::watch, GetModuleHandleW(nullptr), 0);
            hooked_ = hook != nullptr;
            thread_id_ = GetCurrentThreadId();
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            if (hook) UnhookWindowsHookEx(hook);
        });
        while (thread_id_.load() == 0) tests::wait_until([&] { return thread_id_.load() != 0; }, 60000);
    }
    ~KeysPassedOn() {
        PostThreadMessageW(thread_id_.load(), WM_QUIT, 0, 0);
        thread_.join();
        std::lock_guard guard(lock_);
        seen_.clear();
    }
    KeysPassedOn(const KeysPassedOn&) = delete;
    KeysPassedOn& operator=(const KeysPassedOn&) = delete;

    bool hooked() const { return hooked_.load(); }
    // How often the key went down (or up) on its way through.
    std::size_t count(DWORD key, bool up) const {
        std::lock_guard guard(lock_);
        return static_cast<std::size_t>(std::count(seen_.begin(), seen_.end(), std::pair{key, up}));
    }

private:
    static LRESULT CALLBACK watch(int code, WPARAM message, LPARAM key) {
        if (code == HC_ACTION) {
            const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
            std::lock_guard guard(lock_);
            seen_.emplace_back(reinterpret_cast<const KBDLLHOOKSTRUCT*>(key)->vkCode, up);
        }
        return CallNextHookEx(nullptr, code, message, key);
    }
    static inline std::mutex lock_;
    static inline std::vector<std::pair<DWORD, bool>> seen_;
    std::thread thread_;
    std::atomic<bool> hooked_{false};
    std::atomic<DWORD> thread_id_{0};
};

// Sends the keys as one input, and a Shift tap behind them, and waits,
// dispatching nothing on this thread (the UI thread is busy for the hook),
// until the Shift key's release has passed the program's hook: every key
// before it has then been through the hook, and what the hook handed over
// waits in this thread's queue. Shift alone is nothing to the hook.
testing::AssertionResult send_while_the_ui_thread_is_busy(const KeysPassedOn& passed, const std::vector<Key>& keys) {
    const std::size_t shifts = passed.count(VK_LSHIFT, true);
    std::vector<Key> and_shift = keys;
    and_shift.insert(and_shift.end(), {{VK_LSHIFT, false}, {VK_LSHIFT, true}});
    std::vector<INPUT> inputs = key_inputs(and_shift);
    if (SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) != inputs.size())
        return testing::AssertionFailure() << "SendInput failed: " << GetLastError();
    if (tests::wait_until([&] { return passed.count(VK_LSHIFT, true) > shifts; }, 60000))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the Shift key's release never passed the program's hook";
}

class KeyboardModeByKeys : public KeyboardMode {
protected:
    void SetUp() override {
        KeyboardMode::SetUp();
        if (HasFatalFailure()) return;
        if (!tests::injected_keys_reach_hooks())
            GTEST_SKIP() << "injected keys do not reach low-level keyboard hooks here";
        // The hook's events reach this thread's dispatcher window.
        dispatcher::window();
        dispatcher::start_cross_thread_delivery();
        release_modifiers();
        // A button an earlier test left down is not let go here: its release
        // would land on whatever the pointer is on.
        ASSERT_TRUE(tests::pump_until(mouse_buttons_up, 60000)) << "a mouse button is held down";
    }

    // Waits until the log says one more mode started on the target than
    // before: a mode that a check ended again meanwhile was still started.
    testing::AssertionResult mode_started(const tests::LogCapture& log, const char* target) {
        const tests::LoggedLine started{logging::debug, std::string("TaskbarKeys: Keyboard mode on the ") + target};
        const std::size_t before = starts_seen_[target];
        if (tests::pump_until([&] { return count_lines(log, started) > before; }, 60000)) {
            starts_seen_[target] = count_lines(log, started);
            return testing::AssertionSuccess();
        }
        wchar_t foreground[64] = {};
        GetClassNameW(GetForegroundWindow(), foreground, 64);
        return testing::AssertionFailure() << "no keyboard mode started on the " << target
                                           << " (modifiers held:" << held_modifiers() << ", keys swallowed "
                                           << hotkeys::swallowed_keys.load() << ", a \"" << tlx::to_utf8(foreground)
                                           << "\" window in front); the log: " << testing::PrintToString(log.texts());
    }
    std::map<std::string, std::size_t> starts_seen_;

    void TearDown() override {
        hotkeys::disconnect();
        if (services && services->hotkeys) services->hotkeys->stop();
        tests::wait_until([] { return hotkeys::running_threads() == 0; }, 20000);
        // Key-ups the hook may still owe.
        tests::pump_until([] { return hotkeys::swallowed_keys.load() == 0; }, 2000);
        hotkeys::swallowed_keys = 0;
        KeyboardMode::TearDown();
    }

    // The hotkey thread, a bar with buttons for the first three windows,
    // and the first window in front and active.
    std::shared_ptr<taskbar::Taskbar> three_buttons_the_first_in_front() {
        start_hotkeys();
        if (HasFatalFailure()) return nullptr;
        auto bar = open_managed(windows(3));
        if (!bar) return nullptr;
        if (!bring_to_front(window(1))) {
            ADD_FAILURE() << "the first window never came to the front";
            return nullptr;
        }
        make_active(window(1));
        return bar;
    }

    // The hotkey thread and the run's callbacks, before the bar opens (its
    // task list subscribes to Win+number when it binds).
    void start_hotkeys() {
        services->hotkeys = std::make_shared<HotkeyManager>();
        hotkeys::start(services->hotkeys);
        ASSERT_NE(services->hotkeys->hook_thread_id, 0u);
        hotkeys::connect(services);
        ASSERT_TRUE(hotkeys::catch_win_b_t.load()) << "the run takes Win+T and Win+B";
    }
};

// Win+T starts on the active window's button, Right moves on, Enter
// brings the next window forward; Win+B walks the notification area (the
// clock alone here); Ctrl+Right, a key of no meaning in the mode, ends it;
// a mouse click ends it at the next check, without moving the foreground.
TEST_F(KeyboardModeByKeys, WinTRightEnterActivatesTheNextWindowAndWinBTakesTheTray) {
    const auto bar = three_buttons_the_first_in_front();
    ASSERT_TRUE(bar);
    tests::LogCapture log;

    win_chord('T');
    ASSERT_TRUE(mode_started(log, "Tasks"));
    ASSERT_TRUE(taskbar_keys::mode_on()) << "the mode ended at once: " << taskbar_keys::last_end_reason()
                                         << "; the log: " << testing::PrintToString(log.texts());
    EXPECT_EQ(taskbar_keys::describe_focus(), "Tasks 1/3 focused true");
    EXPECT_EQ(count_lines(log, {logging::debug, "TaskbarKeys: Keyboard mode on the Tasks"}), 1u);
    EXPECT_EQ(GetForegroundWindow(), window(1)) << "the bar never takes the foreground";

    tap(VK_RIGHT);
    EXPECT_TRUE(tests::pump_until([] { return taskbar_keys::describe_focus() == "Tasks 2/3 focused true"; }, 20000));
    tap(VK_RETURN);
    EXPECT_TRUE(tests::pump_until([] { return !taskbar_keys::mode_on(); }, 20000));
    EXPECT_EQ(taskbar_keys::last_end_reason(), "the item was activated");
    EXPECT_TRUE(tests::pump_until([&] { return GetForegroundWindow() == window(2); }, 30000));

    win_chord('B');
    ASSERT_TRUE(mode_started(log, "Tray"));
    EXPECT_EQ(taskbar_keys::describe_focus(), "Tray 1/1 focused true");
    winhelpers::send_key_chord({VK_CONTROL, VK_RIGHT});
    EXPECT_TRUE(tests::pump_until([] { return !taskbar_keys::mode_on(); }, 60000));
    EXPECT_EQ(taskbar_keys::last_end_reason(), "Escape or a key of no meaning");

    // A middle click on a window that does not take the foreground: the
    // mode's check reads the buttons every 200 ms, and the button is held
    // until it has seen it.
    const ClickCatcher catcher;
    ASSERT_TRUE(catcher.point_at());
    win_chord('T');
    ASSERT_TRUE(mode_started(log, "Tasks"));
    catcher.press_middle();
    EXPECT_TRUE(tests::pump_until([] { return !taskbar_keys::mode_on(); }, 60000)) << "a mouse button ends the mode";
    EXPECT_EQ(taskbar_keys::last_end_reason(), "the middle mouse button is down");
    // The next mode would end at its first check while the system still
    // has the button down (a busy machine is slow to take the release).
    ASSERT_TRUE(catcher.release_middle());
    EXPECT_TRUE(tests::pump_until([] { return hotkeys::swallowed_keys.load() == 0; }, 60000))
        << "every swallowed key-down's key-up was swallowed too";
    EXPECT_EQ(GetForegroundWindow(), window(2)) << "the click moved the foreground";

    // Shutdown gives Win+T and Win+B back to Windows and ends a mode.
    win_chord('T');
    ASSERT_TRUE(mode_started(log, "Tasks"));
    ASSERT_TRUE(taskbar_keys::mode_on()) << "the mode ended: " << taskbar_keys::last_end_reason() << "; the log: "
                                         << testing::PrintToString(log.texts());
    hotkeys::disconnect();
    EXPECT_FALSE(taskbar_keys::mode_on());
    EXPECT_EQ(taskbar_keys::last_end_reason(), "the run gave Win+T and Win+B back");
    EXPECT_FALSE(hotkeys::catch_win_b_t.load());
    EXPECT_FALSE(taskbar_keys::keyboard_mode_active.on());
}

// Keys typed right behind Win+T, before the UI thread has started the mode
// (this thread dispatches nothing until the hook has seen them all): the
// hook takes them for the mode all the same, and the UI thread acts on them
// in order once it gets round to it. An Escape ends the mode it has not
// started yet; arrows move from the button it starts on; a key of no
// meaning ends it and reaches the window in front.
TEST_F(KeyboardModeByKeys, KeysRightBehindWinTAreTheModesBeforeTheUiThreadStartedIt) {
    const KeysPassedOn passed;  // before the program's hook
    ASSERT_TRUE(passed.hooked());
    const auto bar = three_buttons_the_first_in_front();
    ASSERT_TRUE(bar);
    tests::LogCapture log;

    const struct {
        std::vector<WORD> keys;  // tapped after Win+T
        bool on;                 // the mode is on afterwards
        const char* then;        // its focus when on, else why it ended
        std::size_t passed_on;   // of the first key's presses
    } cases[] = {
        {{VK_ESCAPE}, false, "Escape or a key of no meaning", 0},
        {{VK_RIGHT, VK_RIGHT}, true, "Tasks 3/3 focused true", 0},
        {{VK_DOWN, VK_ESCAPE}, false, "Escape or a key of no meaning", 0},
        {{VK_TAB}, false, "Escape or a key of no meaning", 1},
    };
    for (const auto& c : cases) {
        const std::string name = "the keys " + testing::PrintToString(c.keys);
        taskbar_keys::exit_keyboard_mode();
        ASSERT_FALSE(taskbar_keys::mode_on());
        const std::size_t before = passed.count(c.keys.front(), false);
        std::vector<Key> keys{{VK_LWIN, false}, {'T', false}, {'T', true}, {VK_LWIN, true}};
        for (const WORD key : c.keys) keys.insert(keys.end(), {{key, false}, {key, true}});
        ASSERT_TRUE(send_while_the_ui_thread_is_busy(passed, keys)) << name;
        EXPECT_FALSE(taskbar_keys::mode_on()) << name << ": the UI thread has dispatched nothing yet";

        ASSERT_TRUE(mode_started(log, "Tasks")) << name;
        tests::pump_pending();  // the keys' actions, queued behind the start
        EXPECT_EQ(taskbar_keys::mode_on(), c.on) << name << "; the log: " << testing::PrintToString(log.texts());
        EXPECT_EQ(c.on ? taskbar_keys::describe_focus().value_or("no mode") : taskbar_keys::last_end_reason(), c.then)
            << name;
        EXPECT_EQ(passed.count(c.keys.front(), false) - before, c.passed_on) << name << ": passed on to the window";
        EXPECT_EQ(GetForegroundWindow(), window(1)) << name;
    }
}

// The UI thread ends a mode by itself (here a mouse button down at the
// mode's check) after the hook has taken the next Win+T but before this
// thread has read it: the end is the old mode's, and the hook's new start
// stays marked, so that the Right behind it is the new mode's too.
TEST_F(KeyboardModeByKeys, AnEndTheUiThreadDecidesLeavesTheHooksNewerStartOn) {
    const KeysPassedOn passed;  // before the program's hook
    ASSERT_TRUE(passed.hooked());
    const auto bar = three_buttons_the_first_in_front();
    ASSERT_TRUE(bar);
    const ClickCatcher catcher;
    ASSERT_TRUE(catcher.point_at());
    tests::LogCapture log;
    win_chord('T');
    ASSERT_TRUE(mode_started(log, "Tasks"));
    ASSERT_TRUE(taskbar_keys::mode_on());

    // From here this thread dispatches nothing until the Right is through.
    ASSERT_TRUE(send_while_the_ui_thread_is_busy(passed, {{VK_LWIN, false}, {'T', false}, {'T', true}, {VK_LWIN, true}}));
    catcher.press_middle();
    ASSERT_TRUE(tests::wait_until([] { return (GetAsyncKeyState(VK_MBUTTON) & 0x8000) != 0; }, 60000))
        << "the injected middle button never showed as down";
    taskbar_keys::check_mode();  // as the mode's timer runs it
    ASSERT_FALSE(taskbar_keys::mode_on());
    EXPECT_EQ(taskbar_keys::last_end_reason(), "the middle mouse button is down");
    // Released before the new mode's first check can see it.
    ASSERT_TRUE(catcher.release_middle_unread());
    const std::size_t rights = passed.count(VK_RIGHT, false);
    ASSERT_TRUE(send_while_the_ui_thread_is_busy(passed, {{VK_RIGHT, false}, {VK_RIGHT, true}}));
    EXPECT_EQ(passed.count(VK_RIGHT, false), rights) << "the Right reached the window in front";

    ASSERT_TRUE(mode_started(log, "Tasks"));
    tests::pump_pending();
    ASSERT_TRUE(taskbar_keys::mode_on()) << "the mode ended: " << taskbar_keys::last_end_reason() << "; the log: "
                                         << testing::PrintToString(log.texts());
    EXPECT_EQ(taskbar_keys::describe_focus(), "Tasks 2/3 focused true");
}

// Win+3 held (its repeats) with Win+number set to switch tasks: one event,
// logged once, the third button's window comes forward, and no 3 reaches
// the rest of the system. With Win+number left to Windows the hook lets the
// keys pass on: the 1 reaches a hook put in before the program's, and a
// Win+T sent behind them arrives alone.
TEST_F(KeyboardModeByKeys, WinNumberActivatesTheNthButtonsWindowOnlyWhenTheSettingSaysSo) {
    edit([](auto& e) { e.set_win_num_hotkeys_action(zq_settings::WinNumHotkeysOption::SwitchTasks); });
    const KeysPassedOn passed;  // before the program's hook
    ASSERT_TRUE(passed.hooked());
    ASSERT_NO_FATAL_FAILURE(start_hotkeys());
    const auto bar = open_managed(windows(4));
    ASSERT_TRUE(bar);
    ASSERT_TRUE(bring_to_front(window(1)));
    tests::LogCapture log;
    const tests::LoggedLine pressed{logging::debug, "HotkeyManager: Hotkey pressed: TaskIndex=2, Shift=false"};

    send_keys({{VK_LWIN, false}, {'3', false}, {'3', false}, {'3', false}, {'3', false}, {'3', true}, {VK_LWIN, true}});
    EXPECT_TRUE(tests::pump_until([&] { return GetForegroundWindow() == window(3); }, 60000))
        << "the third window did not come forward (Win+3 taken " << count_lines(log, pressed)
        << " times, modifiers held:" << held_modifiers() << ")";
    tests::pump_until([] { return hotkeys::swallowed_keys.load() == 0; }, 60000);
    EXPECT_EQ(count_lines(log, pressed), 1u);
    // The Win key's release, sent last, has been through both hooks: every
    // key before it has too.
    EXPECT_TRUE(tests::pump_until([&] { return passed.count(VK_LWIN, true) >= 1; }, 60000))
        << "the Win key's release never passed on";
    EXPECT_EQ(passed.count('3', false) + passed.count('3', true), 0u) << "the 3 was passed on as well as taken";

    edit([](auto& e) { e.set_win_num_hotkeys_action(zq_settings::WinNumHotkeysOption::WindowsDefault); });
    ASSERT_FALSE(hotkeys::catch_win_number.load());
    log.clear();
    const std::size_t wins_released = passed.count(VK_LWIN, true);
    win_chord('1');
    win_chord('T');
    ASSERT_TRUE(mode_started(log, "Tasks"));
    EXPECT_TRUE(tests::pump_until([&] { return passed.count(VK_LWIN, true) >= wins_released + 2; }, 60000))
        << "the Win key's releases never passed on";
    EXPECT_EQ(passed.count('1', false), 1u) << "Win+1 did not pass on to the system";
    EXPECT_EQ(passed.count('T', false), 0u) << "Win+T is the program's";
    tests::pump_pending();
    for (const std::string& text : log.texts()) EXPECT_EQ(text.find("Hotkey pressed"), std::string::npos) << text;
    EXPECT_EQ(GetForegroundWindow(), window(3));
}

}  // namespace
