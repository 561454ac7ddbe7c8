// The Windows-key shortcuts: which keys the hook takes and swallows (and
// their key-ups), the keyboard mode's keys, the UI thread's handling, the
// hotkey thread's start, its late answer and its watch over the hook, and a
// Win+3 chord sent as real input.

#include "app/core/hotkeys.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/app_records.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "support/desktop_lock.h"
#include "support/key_watch.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "../../shell/settings_scope.h"

namespace {

using hotkeys::HotkeyEvent;
using hotkeys::Modifiers;
using Kind = HotkeyEvent::Kind;

// The switches as a test sets them, all cleared again afterwards.
class Switches {
public:
    Switches() { clear(); }
    ~Switches() { clear(); }
    static void clear() {
        hotkeys::catch_win_number = false;
        hotkeys::catch_desktop_keys = false;
        hotkeys::catch_win_b_t = false;
        hotkeys::swallowed_keys = 0;
        taskbar_keys::keyboard_mode_active.end();
    }
};

HotkeyEvent win_number(std::uint64_t index, bool shift) {
    HotkeyEvent e;
    e.kind = Kind::WinNumber;
    e.task_index = index;
    e.shift = shift;
    return e;
}
HotkeyEvent desktop(std::int32_t direction, bool shift) {
    HotkeyEvent e;
    e.kind = Kind::SwitchDesktop;
    e.direction = direction;
    e.shift = shift;
    return e;
}
HotkeyEvent keyboard_mode(bool tray, std::uint32_t start) {
    HotkeyEvent e;
    e.kind = Kind::EnterKeyboardMode;
    e.notification_area = tray;
    e.mode_start = start;
    return e;
}
HotkeyEvent key(std::uint8_t action) {
    HotkeyEvent e;
    e.kind = Kind::KeyboardKey;
    e.action = action;
    return e;
}

constexpr Modifiers none{};
constexpr Modifiers win{true, false, false, false};
constexpr Modifiers win_shift{true, false, false, true};
constexpr Modifiers win_ctrl{true, true, false, false};
constexpr Modifiers win_alt{true, false, true, false};
constexpr Modifiers win_ctrl_shift{true, true, false, true};
constexpr Modifiers shift{false, false, false, true};

struct Step {
    std::uint32_t message;
    std::uint32_t vk;
    Modifiers held;
    bool swallow;
    bool dummy;
    std::optional<HotkeyEvent> event;
};

void run(const std::vector<Step>& steps, const char* name) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        bool asked = false;
        const auto decision = hotkeys::decide(s.message, s.vk, [&] {
            asked = true;
            return s.held;
        });
        EXPECT_EQ(decision.swallow, s.swallow) << name << " step " << i;
        EXPECT_EQ(decision.send_dummy_key, s.dummy) << name << " step " << i;
        EXPECT_EQ(decision.event, s.event) << name << " step " << i;
        if (s.message == WM_KEYUP) {
            EXPECT_FALSE(asked) << name << " step " << i << ": a key-up reads no modifiers";
        }
    }
}

TEST(HotkeyHook, WinNumberKeys) {
    Switches switches;
    hotkeys::catch_win_number = true;
    run({{WM_KEYDOWN, '3', win, true, true, win_number(2, false)},
         {WM_KEYDOWN, '3', win, true, true, std::nullopt},  // held: repeats post nothing
         {WM_KEYUP, '3', none, true, false, std::nullopt},   // Win let go first: the key-up still goes
         {WM_KEYUP, '3', none, false, false, std::nullopt},  // a key-up without its key-down passes
         {WM_SYSKEYDOWN, '0', win, true, true, win_number(9, false)},
         {WM_SYSKEYUP, '0', win, true, false, std::nullopt},
         {WM_KEYDOWN, '5', win_shift, true, true, win_number(4, true)},
         {WM_KEYUP, '5', win_shift, true, false, std::nullopt},
         {WM_KEYDOWN, '5', win_ctrl, false, false, std::nullopt},
         {WM_KEYDOWN, '5', win_alt, false, false, std::nullopt},
         {WM_KEYDOWN, '5', none, false, false, std::nullopt},
         {WM_KEYDOWN, VK_LWIN, win, false, false, std::nullopt},
         {WM_KEYDOWN, 0xE8, win, false, false, std::nullopt}},
        "catching");
    hotkeys::catch_win_number = false;
    hotkeys::swallowed_keys = 0;
    run({{WM_KEYDOWN, '3', win, false, false, std::nullopt}, {WM_KEYUP, '3', win, false, false, std::nullopt}},
        "not catching");
}

TEST(HotkeyHook, DesktopAndKeyboardModeChords) {
    Switches switches;
    run({{WM_KEYDOWN, VK_LEFT, win_ctrl, false, false, std::nullopt},
         {WM_KEYDOWN, 'T', win, false, false, std::nullopt}},
        "switches off");
    EXPECT_FALSE(taskbar_keys::keyboard_mode_active.on());
    hotkeys::catch_desktop_keys = true;
    hotkeys::catch_win_b_t = true;
    // Win+T and Win+B mark a start each (not their repeats), numbered.
    const std::uint32_t n = taskbar_keys::keyboard_mode_active.number();
    run({{WM_KEYDOWN, VK_LEFT, win_ctrl, true, true, desktop(-1, false)},
         {WM_KEYUP, VK_LEFT, win_ctrl, true, false, std::nullopt},
         {WM_KEYDOWN, VK_RIGHT, win_ctrl_shift, true, true, desktop(1, true)},
         {WM_KEYUP, VK_RIGHT, none, true, false, std::nullopt},
         {WM_KEYDOWN, VK_RIGHT, win, false, false, std::nullopt},
         {WM_KEYDOWN, 'T', win_shift, false, false, std::nullopt},
         {WM_KEYDOWN, 'T', win, true, true, keyboard_mode(false, n + 1)},
         {WM_KEYDOWN, 'T', win, true, true, std::nullopt},
         {WM_KEYUP, 'T', win, true, false, std::nullopt},
         {WM_KEYDOWN, 'B', win, true, true, keyboard_mode(true, n + 2)},
         {WM_KEYUP, 'B', win, true, false, std::nullopt}},
        "switches on");
    EXPECT_EQ(taskbar_keys::keyboard_mode_active.number(), n + 2);
    // The mode is on for the hook before the UI thread has read the key:
    // the keys behind it are the mode's.
    EXPECT_TRUE(taskbar_keys::keyboard_mode_active.on());
    run({{WM_KEYDOWN, VK_RIGHT, none, true, false, key(hotkeys::action::next)},
         {WM_KEYUP, VK_RIGHT, none, true, false, std::nullopt},
         {WM_KEYDOWN, VK_ESCAPE, none, true, false, key(hotkeys::action::end)},
         {WM_KEYUP, VK_ESCAPE, none, true, false, std::nullopt},
         {WM_KEYDOWN, VK_RIGHT, none, false, false, std::nullopt}},
        "keys behind Win+B");
    EXPECT_FALSE(taskbar_keys::keyboard_mode_active.on());
}

TEST(HotkeyHook, KeyboardModeKeys) {
    Switches switches;
    namespace a = hotkeys::action;
    taskbar_keys::keyboard_mode_active.start();
    run({{WM_KEYDOWN, VK_DOWN, none, true, false, key(a::next)},
         {WM_KEYDOWN, VK_DOWN, none, true, false, key(a::next)},  // every repeat
         {WM_KEYUP, VK_DOWN, none, true, false, std::nullopt},
         {WM_KEYDOWN, VK_LEFT, shift, true, false, key(a::previous)},
         {WM_KEYDOWN, VK_HOME, none, true, false, key(a::first)},
         {WM_KEYDOWN, VK_END, none, true, false, key(a::last)},
         {WM_KEYDOWN, VK_SHIFT, shift, false, false, std::nullopt},
         {WM_KEYDOWN, VK_LEFT, win_ctrl, false, false, key(a::end)}},  // a chord ends it and passes
        "moving");
    EXPECT_FALSE(taskbar_keys::keyboard_mode_active.on());

    struct Ending {
        std::uint32_t vk;
        Modifiers held;
        bool swallow;
        std::uint8_t action;
    };
    for (const Ending& e : {Ending{VK_RETURN, none, true, a::invoke}, Ending{VK_SPACE, none, true, a::invoke},
                            Ending{VK_ESCAPE, none, true, a::end}, Ending{VK_APPS, none, true, a::menu},
                            Ending{VK_APPS, shift, true, a::menu_with_shift}, Ending{VK_F10, shift, true, a::menu},
                            Ending{VK_F10, none, false, a::end}, Ending{VK_TAB, none, false, a::end}}) {
        hotkeys::swallowed_keys = 0;
        taskbar_keys::keyboard_mode_active.start();
        const auto decision = hotkeys::decide(WM_KEYDOWN, e.vk, [&] { return e.held; });
        EXPECT_EQ(decision.swallow, e.swallow) << e.vk;
        EXPECT_FALSE(decision.send_dummy_key) << e.vk;
        EXPECT_EQ(decision.event, key(e.action)) << e.vk;
        EXPECT_FALSE(taskbar_keys::keyboard_mode_active.on()) << e.vk;
    }
    // Without the mode the same keys pass untouched.
    hotkeys::swallowed_keys = 0;
    run({{WM_KEYDOWN, VK_RETURN, none, false, false, std::nullopt}, {WM_KEYUP, VK_RETURN, none, false, false, std::nullopt}},
        "mode off");
}

// The UI thread's side with a manager and its subscribers.
class HotkeyHandler : public testing::Test {
protected:
    void SetUp() override {
        hotkeys::set_thread_manager(manager);
        hotkeys::catch_win_number = true;
    }
    void TearDown() override {
        hotkeys::set_thread_manager({});
        hotkeys::set_thread_callbacks(nullptr);
    }
    std::uint64_t subscribe(std::function<void(std::uint32_t, bool)> callback) {
        const std::uint64_t id = manager->next_subscription_id++;
        manager->subscribers.emplace_back(id, std::make_shared<HotkeyManager::Callback>(std::move(callback)));
        return id;
    }

    Switches switches;
    std::shared_ptr<HotkeyManager> manager = std::make_shared<HotkeyManager>();
    tests::LogCapture log;
};

TEST_F(HotkeyHandler, WinNumberGoesToEverySubscriberInOrderAndIsLogged) {
    std::vector<std::string> calls;
    std::uint64_t second = 0;
    subscribe([&](std::uint32_t index, bool shift) {
        calls.push_back("a" + std::to_string(index) + (shift ? "s" : ""));
        // Leaving while the handler runs: the others are still called.
        manager->subscribers.erase(std::remove_if(manager->subscribers.begin(), manager->subscribers.end(),
                                                  [&](const auto& s) { return s.first == second; }),
                                   manager->subscribers.end());
    });
    second = subscribe([&](std::uint32_t index, bool) { calls.push_back("b" + std::to_string(index)); });
    hotkeys::on_key_event(win_number(2, false));
    EXPECT_EQ(calls, (std::vector<std::string>{"a2", "b2"}));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"HotkeyManager: Hotkey pressed: TaskIndex=2, Shift=false"}));

    calls.clear();
    hotkeys::catch_win_number = false;
    hotkeys::on_key_event(win_number(4, true));
    EXPECT_TRUE(calls.empty()) << "switched off meanwhile";
    hotkeys::catch_win_number = true;
    manager.reset();
    hotkeys::on_key_event(win_number(4, true));
    EXPECT_TRUE(calls.empty()) << "the manager is gone";
}

TEST_F(HotkeyHandler, TheOtherEventsGoToTheThreadsCallbacks) {
    std::vector<std::string> calls;
    hotkeys::on_key_event(desktop(-1, false));  // no callbacks yet: dropped
    // A dropped Win+T ends the start the hook marked for it, not a later one.
    const std::uint32_t older = taskbar_keys::keyboard_mode_active.start();
    const std::uint32_t newer = taskbar_keys::keyboard_mode_active.start();
    hotkeys::on_key_event(keyboard_mode(false, older));
    EXPECT_TRUE(taskbar_keys::keyboard_mode_active.on()) << "the later start is still on its way";
    hotkeys::on_key_event(keyboard_mode(false, newer));
    EXPECT_FALSE(taskbar_keys::keyboard_mode_active.on()) << "nobody starts the mode";
    auto callbacks = std::make_shared<hotkeys::HotkeyCallbacks>();
    callbacks->switch_desktop = [&](std::int32_t d, bool s) { calls.push_back("desktop " + std::to_string(d) + (s ? "s" : "")); };
    callbacks->enter_keyboard_mode = [&](bool tray, std::uint32_t start) {
        calls.push_back((tray ? "tray " : "tasks ") + std::to_string(start));
    };
    callbacks->keyboard_key = [&](std::uint8_t a) { calls.push_back("key " + std::to_string(a)); };
    hotkeys::set_thread_callbacks(callbacks);
    hotkeys::on_key_event(desktop(1, true));
    hotkeys::on_key_event(keyboard_mode(true, 7));
    hotkeys::on_key_event(key(hotkeys::action::next));
    EXPECT_EQ(calls, (std::vector<std::string>{"desktop 1s", "tray 7", "key 3"}));
}

TEST(HotkeySettings, WinNumberCatchingFollowsTheSetting) {
    Switches switches;
    tests::SettingsScope settings;
    tests::LogCapture log;
    const auto set = [](zq_settings::WinNumHotkeysOption action, bool desktops) {
        zq_settings::SettingsEdit edit;
        edit.set_win_num_hotkeys_action(action);
        edit.set_enable_virtual_desktops(desktops);
        zq_settings::update(std::move(edit));
        hotkeys::update_win_number_hotkeys();
    };
    set(zq_settings::WinNumHotkeysOption::SwitchTasks, true);
    EXPECT_TRUE(hotkeys::catch_win_number.load());
    EXPECT_TRUE(hotkeys::catch_desktop_keys.load());
    set(zq_settings::WinNumHotkeysOption::OpenQuickLaunchItem, false);
    EXPECT_FALSE(hotkeys::catch_desktop_keys.load());
    set(zq_settings::WinNumHotkeysOption::WindowsDefault, false);
    EXPECT_FALSE(hotkeys::catch_win_number.load());
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"HotkeyManager: Catching Win+number hotkeys",
                                                     "HotkeyManager: Releasing Win+number hotkeys"}));
}

TEST(HotkeyRegistration, NoRepeatOnlyFromWindows7) {
    EXPECT_EQ(hotkeys::win_no_repeat_modifiers(6, 0), static_cast<std::uint32_t>(MOD_WIN));
    EXPECT_EQ(hotkeys::win_no_repeat_modifiers(6, 1), 0x4008u);
    EXPECT_EQ(hotkeys::win_no_repeat_modifiers(10, 0), 0x4008u);
    EXPECT_EQ(hotkeys::probe_win_number_hotkey(), "free");
}

std::atomic<std::uint64_t> fake_now{0};
std::uint64_t fake_ticks() {
    return fake_now.load();
}

// A running hotkey thread, ended with its hook when the test ends.
struct StartedHotkeyThread {
    std::optional<hotkeys::ThreadStart> started = hotkeys::start_thread(std::chrono::milliseconds(5000));
    ~StartedHotkeyThread() {
        if (started) PostThreadMessageW(started->thread_id, WM_QUIT, 0, 0);
        hotkeys::set_tick_source(nullptr);
        tests::wait_until([] { return hotkeys::running_threads() == 0; }, 20000);
    }
    bool ok() const { return started && !started->error; }
};

// A key (the unassigned 0xE8 the program sends itself, which no window
// takes) reaches the hook and arms its checks.
void arm_hook_checks() {
    hotkeys::send_dummy_key();
    ASSERT_TRUE(tests::wait_until([] { return hotkeys::hook_check_armed(); }, 20000))
        << "a key sent as input did not reach the keyboard hook";
}

TEST(HotkeyThread, AHeldThreadPutsItsHookInAgain) {
    // A held hook thread delays the keyboard input of every program on the desktop.
    tests::DesktopLock input{tests::DesktopLock::foreground_and_input};
    tests::LogCapture log;
    fake_now = 1000000;
    hotkeys::set_tick_source(&fake_ticks);
    StartedHotkeyThread thread;
    ASSERT_TRUE(thread.ok());
    const std::uint32_t installed = hotkeys::hook_installations();
    arm_hook_checks();
    // The thread was held for ten seconds while keys came.
    fake_now += 10000;
    // The hook is put in again, and then the warning is written.
    EXPECT_TRUE(tests::wait_until(
        [&] {
            const auto texts = log.texts();
            return std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
                return t.starts_with("HotkeyManager: Keyboard hook reinstalled after the hotkey thread was held for ");
            });
        },
        20000));
    EXPECT_GT(hotkeys::hook_installations(), installed);
}

// Without keys no hook call can time out: the thread does not wake to
// check its hook.
TEST(HotkeyThread, WithoutKeysTheThreadDoesNotWake) {
    tests::DesktopLock input{tests::DesktopLock::foreground_and_input};
    StartedHotkeyThread thread;
    ASSERT_TRUE(thread.ok());
    const std::uint64_t before = hotkeys::hook_checks();
    // Four times as long as a check takes to come.
    EXPECT_FALSE(tests::wait_until([&] { return hotkeys::hook_checks() != before; }, 4 * 500))
        << "a check without a key";
    EXPECT_FALSE(hotkeys::hook_check_armed());
}

// Keys arm the checks; a few checks after the last key they stop again.
TEST(HotkeyThread, TheChecksRestAfterTheLastKey) {
    tests::DesktopLock input{tests::DesktopLock::foreground_and_input};
    StartedHotkeyThread thread;
    ASSERT_TRUE(thread.ok());
    const std::uint64_t before = hotkeys::hook_checks();
    arm_hook_checks();
    ASSERT_TRUE(tests::wait_until([] { return !hotkeys::hook_check_armed(); }, 60000))
        << "the checks did not stop after the last key";
    const std::uint64_t made = hotkeys::hook_checks() - before;
    // After the last key (its release, however late it came): the check
    // that saw it, then the quiet ones, then none.
    EXPECT_EQ(hotkeys::hook_checks_since_last_key(), hotkeys::quiet_checks_before_rest + 1)
        << made << " checks since the key was sent";
    // Rested: four times as long as a check takes to come, and not one more.
    EXPECT_FALSE(tests::wait_until([&] { return hotkeys::hook_checks() - before != made; }, 4 * 500))
        << "a check after the checks stopped";
}

TEST(HotkeyThread, AnAnswerTooLateEndsTheThread) {
    // A held hook thread delays the keyboard input of every program on the desktop.
    tests::DesktopLock input{tests::DesktopLock::foreground_and_input};
    tests::LogCapture log;
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    hotkeys::set_before_reply_for_tests([go, held] {
        SetEvent(held);
        WaitForSingleObject(go, 60000);
    });
    EXPECT_FALSE(hotkeys::start_thread(std::chrono::milliseconds(20)));
    // On a busy machine the thread may not even have begun by then.
    EXPECT_EQ(WaitForSingleObject(held, 60000), WAIT_OBJECT_0) << "the thread never reached its answer";
    EXPECT_EQ(hotkeys::running_threads(), 1u);
    SetEvent(go);
    EXPECT_TRUE(tests::wait_until([] { return hotkeys::running_threads() == 0; }, 60000));
    hotkeys::set_before_reply_for_tests(nullptr);
    CloseHandle(held);
    CloseHandle(go);
    const auto texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "HotkeyManager: The hotkey thread answered too late and ends"),
              texts.end());
}

// Win+3 as real input: the hook of the hotkey thread takes it, where a hook
// of the test's own, asked first, sees injected keys at all.
TEST(HotkeyThread, AWinNumberChordSentAsInput) {
    tests::DesktopLock input{tests::DesktopLock::foreground_and_input};
    if (!tests::injected_keys_reach_hooks()) GTEST_SKIP() << "injected keys do not reach low-level keyboard hooks here";
    Switches switches;
    std::vector<std::pair<std::uint32_t, bool>> pressed;
    // Posted work of the hook reaches this thread's dispatcher window.
    dispatcher::window();
    dispatcher::start_cross_thread_delivery();
    auto manager = std::make_shared<HotkeyManager>();
    manager->subscribers.emplace_back(1, std::make_shared<HotkeyManager::Callback>(
                                             [&](std::uint32_t i, bool s) { pressed.emplace_back(i, s); }));
    hotkeys::set_thread_manager(manager);
    hotkeys::catch_win_number = true;
    const auto started = hotkeys::start_thread(std::chrono::milliseconds(5000));
    ASSERT_TRUE(started);
    ASSERT_FALSE(started->error);

    INPUT inputs[4] = {};
    const WORD keys[4] = {VK_LWIN, '3', '3', VK_LWIN};
    for (int i = 0; i < 4; ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = keys[i];
        inputs[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
    }
    ASSERT_EQ(SendInput(4, inputs, sizeof(INPUT)), 4u);
    const bool seen = tests::pump_until([&] { return !pressed.empty(); }, 60000);
    // The key-ups behind it.
    tests::pump_until([] { return hotkeys::swallowed_keys.load() == 0; }, 60000);
    PostThreadMessageW(started->thread_id, WM_QUIT, 0, 0);
    hotkeys::set_thread_manager({});
    tests::wait_until([] { return hotkeys::running_threads() == 0; }, 20000);
    EXPECT_TRUE(seen) << "the hook did not take Win+3 (keys swallowed " << hotkeys::swallowed_keys.load() << ")";
    EXPECT_EQ(pressed, (std::vector<std::pair<std::uint32_t, bool>>{{2, false}}));
    EXPECT_EQ(hotkeys::swallowed_keys.load(), 0u) << "the key-up was swallowed too";
}

}  // namespace
