/*
 * Runs a low-level keyboard hook on its own thread and turns the keys it takes into events handled
 * on the UI thread. `decide` applies the process-wide switches and the `swallowed_keys` mask to
 * each key message. `keyboard_hook_proc` acts on that decision: it sends the dummy key and posts
 * the event through the dispatcher to `on_key_event`, which finds the manager or the callbacks in
 * the `UiSide` record. `hook_thread_main` installs the hook and answers `start_thread` through a
 * shared `Reply`. It then pumps messages, where a timer armed by `note_input` drives `check_hook`
 * and a late-call message triggers `reinstall`.
 */
#include "app/core/hotkeys.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/core/app_records.h"
#include "app/desktops/virtual_desktops.h"
#include "app/taskbar_keys/taskbar_keys.h"
#include "base/logging.h"
#include "base/threads.h"
#include "base/version.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"

namespace taskbar_keys {
// The one flag the hook thread and the UI thread share; its word starts at 0, so it is off, with
// number 0, until the first start.
KeyboardModeFlag keyboard_mode_active;
}  // namespace taskbar_keys

namespace hotkeys {

std::atomic<bool> catch_win_number{false};
std::atomic<bool> catch_desktop_keys{false};
std::atomic<bool> catch_win_b_t{false};
// Bit n stands for key id n (0 to 22 from `key_id`). `take` or the keyboard-mode branch of
// `decide` sets it on a key-down, and the matching key-up clears it.
std::atomic<std::uint32_t> swallowed_keys{0};

namespace {

// `is_passed_untouched` lists it, so the dummy key the hook injects itself never reaches the rules
// of `decide`.
constexpr std::uint32_t dummy_key = 0xE8;
// Period of the hook check; `check_hook` adds it to the time-out when judging a gap, since one
// period passes between checks anyway.
constexpr UINT check_timer_ms = 500;

std::atomic<std::uint32_t> installations{0};
std::atomic<std::uint32_t> running{0};
std::atomic<std::uint64_t> checks{0};
// The value `checks` had when the last key came; `hook_checks_since_last_key` subtracts it.
std::atomic<std::uint64_t> checks_at_last_key{0};
std::atomic<bool> check_armed{false};
// Guards `before_reply`, which a test thread sets while a starting hotkey thread reads it.
std::mutex before_reply_lock;
std::function<void()> before_reply;

std::uint64_t system_ticks() {
    return GetTickCount64();
}
// Atomic so that `set_tick_source` can swap it from another thread while the hook thread calls it.
std::atomic<TickSource> tick_source{&system_ticks};

// These keys get an empty decision, and unlike `pass_on` they do not end the keyboard mode, so
// pressing a Windows key or the others listed leaves the mode and the mask alone.
bool is_passed_untouched(std::uint32_t vk) {
    return vk == dummy_key || (vk >= 0x10 && vk <= 0x12) || (vk >= 0xA0 && vk <= 0xA5) || vk == VK_LWIN ||
           vk == VK_RWIN;
}

bool is_key_down(std::uint32_t message) {
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}

bool is_key_up(std::uint32_t message) {
    return message == WM_KEYUP || message == WM_SYSKEYUP;
}

// A key-down taken: its bit set, the event only on the first key-down (not
// on repeats), the dummy key and the swallow.
HookDecision take(std::uint32_t bit, const HotkeyEvent& event) {
    // Swallow and the dummy key apply to every taken key-down, repeats included; the event only
    // when `fetch_or` shows the bit was clear. Example: holding Win+1 through two repeats gives
    // one event and three swallowed key-downs.
    HookDecision decision{true, true, std::nullopt};
    if ((swallowed_keys.fetch_or(bit) & bit) == 0) decision.event = event;
    return decision;
}

// A key of the keyboard mode: the action, and whether the mode ends.
std::optional<std::pair<std::uint8_t, bool>> keyboard_mode_key(std::uint32_t vk, bool shift) {
    switch (vk) {
        case VK_RETURN:
        case VK_SPACE: return std::pair{action::invoke, true};
        case VK_LEFT:
        case VK_UP: return std::pair{action::previous, false};
        case VK_RIGHT:
        case VK_DOWN: return std::pair{action::next, false};
        case VK_HOME: return std::pair{action::first, false};
        case VK_END: return std::pair{action::last, false};
        case VK_ESCAPE: return std::pair{action::end, true};
        case VK_APPS: return std::pair{shift ? action::menu_with_shift : action::menu, true};
        case VK_F10:
            if (shift) return std::pair{action::menu, true};
            return std::nullopt;
        default: return std::nullopt;
    }
}

HotkeyEvent keyboard_key_event(std::uint8_t a) {
    HotkeyEvent event;
    event.kind = HotkeyEvent::Kind::KeyboardKey;
    event.action = a;
    return event;
}

// A key passed on: a key-down ends the keyboard mode.
HookDecision pass_on(std::uint32_t message) {
    HookDecision decision;
    if (is_key_down(message) && taskbar_keys::keyboard_mode_active.end())
        decision.event = keyboard_key_event(action::end);
    return decision;
}

Modifiers async_modifiers() {
    // The high bit of `GetAsyncKeyState` is set while the key is down at the moment of the call.
    const auto down = [](int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; };
    return Modifiers{down(VK_LWIN) || down(VK_RWIN), down(VK_CONTROL), down(VK_MENU), down(VK_SHIFT)};
}

// The hotkey thread's state, shared with its hook procedure.
struct HookThread {
    HHOOK hook = nullptr;
    std::uint32_t timeout_ms = 1000;  // LowLevelHooksTimeout, read as the thread starts
    UINT_PTR check_timer = 0;         // armed while keys come
    std::uint64_t last_tick = 0;      // of the last check, or of its arming
    // Set by `note_input` on each hook call; read and cleared by `check_hook`.
    bool input_since_check = false;
    // Checks in a row without a key; at `quiet_checks_before_rest` the timer is killed.
    std::uint32_t quiet_checks = 0;
};

// The calling thread's record, when it is the hotkey thread.
thread_local HookThread* current_thread = nullptr;

// Thread id 0 is what a low-level hook needs; the system calls the procedure on this thread
// through its message loop, so the thread must keep pumping. `installations` counts each success,
// reinstalls included.
bool install(HookThread& thread) {
    thread.hook = SetWindowsHookExW(WH_KEYBOARD_LL, reinterpret_cast<HOOKPROC>(&keyboard_hook_proc),
                                    GetModuleHandleW(nullptr), 0);
    if (thread.hook) installations.fetch_add(1);
    return thread.hook != nullptr;
}

// Unhooks the old handle even if the system may have removed it already; on failure `hook` stays
// null and a later gap or late call tries again. `held_ms` is only logged.
void reinstall(HookThread& thread, std::uint64_t held_ms) {
    if (thread.hook) UnhookWindowsHookEx(thread.hook);
    thread.hook = nullptr;
    if (install(thread)) {
        logging::log(logging::warning,
                     fmt::format("HotkeyManager: Keyboard hook reinstalled after the hotkey thread was held for {} ms",
                                 held_ms));
    } else {
        logging::log(logging::error, fmt::format("HotkeyManager: Unable to reinstall the keyboard hook: {}",
                                                 GetLastError()));
    }
}

// A key came: the checks run (again) until the keys stop.
void note_input(HookThread& thread) {
    thread.input_since_check = true;
    checks_at_last_key.store(checks.load());
    if (thread.check_timer) return;
    thread.check_timer = SetTimer(nullptr, 0, check_timer_ms, nullptr);
    thread.last_tick = tick_source.load()();
    thread.quiet_checks = 0;
    check_armed.store(thread.check_timer != 0);
}

// The hook may be gone when the thread could not answer for longer than
// the system allows a hook: it is put in again. After a few checks without
// a key the checks stop until the next key.
void check_hook(HookThread& thread) {
    checks.fetch_add(1);
    const std::uint64_t now = tick_source.load()();
    const std::uint64_t gap = now - thread.last_tick;
    thread.last_tick = now;
    if (gap > check_timer_ms + thread.timeout_ms) reinstall(thread, gap);
    thread.quiet_checks = std::exchange(thread.input_since_check, false) ? 0 : thread.quiet_checks + 1;
    if (thread.quiet_checks < quiet_checks_before_rest) return;
    KillTimer(nullptr, thread.check_timer);
    thread.check_timer = 0;
    check_armed.store(false);
}

// A private message of the hotkey thread: a key's hook call came later than
// the time-out (wParam: by how many milliseconds).
constexpr UINT late_hook_call_message = WM_APP + 1;

// Shared through a `shared_ptr` so either side may outlive the other. Under `lock`, the thread
// writes `start` only when `abandoned` is still false, so exactly one outcome wins.
struct Reply {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<ThreadStart> start;
    bool abandoned = false;
};

void hook_thread_main(std::shared_ptr<Reply> reply) {
    struct Running {
        Running() { running.fetch_add(1); }
        ~Running() { running.fetch_sub(1); }
    } counted;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue, before anyone posts to it
    HookThread thread;
    // Read once per thread, so a later change of the registry value applies only to the next
    // hotkey thread.
    thread.timeout_ms = low_level_hooks_timeout();
    current_thread = &thread;
    // Clears `current_thread` and `check_armed` on every return path, early returns included.
    struct Forget {
        ~Forget() {
            current_thread = nullptr;
            check_armed.store(false);
        }
    } forget;
    ThreadStart start{GetCurrentThreadId(), std::nullopt};
    // The error text is the numeric last error of the failed install.
    if (!install(thread)) start.error = fmt::format("{}", GetLastError());
    thread.last_tick = tick_source.load()();
    // The step is copied under its lock and run outside it, so a step that stalls blocks no call
    // to `set_before_reply_for_tests`.
    if (const std::function<void()> step = [] {
            std::lock_guard guard(before_reply_lock);
            return before_reply;
        }())
        step();
    // Reading `abandoned` and writing `start` happen in one locked step, the same lock
    // `start_thread` holds when it gives up.
    bool abandoned = false;
    {
        std::lock_guard guard(reply->lock);
        abandoned = reply->abandoned;
        if (!abandoned) reply->start = start;
    }
    reply->changed.notify_all();
    // Returns before any message loop, so the hook is removed instead of being left where no one
    // can reach it.
    if (start.error || abandoned) {
        // Nobody knows this thread: it must not keep a hook nobody can end.
        if (thread.hook) UnhookWindowsHookEx(thread.hook);
        if (abandoned) logging::log(logging::warning, "HotkeyManager: The hotkey thread answered too late and ends");
        return;
    }
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Thread timers carry no window, so they arrive with a null hwnd; only the check timer's
        // id is taken here, and other timers dispatch as usual.
        if (msg.hwnd == nullptr && msg.message == WM_TIMER && thread.check_timer && msg.wParam == thread.check_timer) {
            check_hook(thread);
            continue;
        }
        if (msg.hwnd == nullptr && msg.message == late_hook_call_message) {
            reinstall(thread, msg.wParam);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Reached when `GetMessageW` returns 0 for WM_QUIT or -1 for an error, since the loop needs a
    // positive result.
    if (thread.check_timer) KillTimer(nullptr, thread.check_timer);
    if (thread.hook) UnhookWindowsHookEx(thread.hook);
}

// The UI thread's side: the manager and the callbacks the handler finds.
// Kept process-wide (only the UI thread sets and reads them) rather than in
// per-thread storage, which a thread's end would have to tear down.
struct UiSide {
    std::mutex lock;
    std::weak_ptr<HotkeyManager> manager;
    std::shared_ptr<HotkeyCallbacks> callbacks;
};
UiSide& ui_side() {
    static UiSide side;
    return side;
}

}  // namespace

// Digits map to ids 0 to 9 by value and the other keys to 10 to 22, so every id fits a bit of the
// 32-bit mask. Keys without an id are never swallowed.
std::optional<std::uint32_t> key_id(std::uint32_t vk) {
    if (vk >= '0' && vk <= '9') return vk - '0';
    switch (vk) {
        case VK_LEFT: return 10;
        case VK_RIGHT: return 11;
        case 'T': return 12;
        case 'B': return 13;
        case VK_UP: return 14;
        case VK_DOWN: return 15;
        case VK_RETURN: return 16;
        case VK_SPACE: return 17;
        case VK_ESCAPE: return 18;
        case VK_APPS: return 19;
        case VK_F10: return 20;
        case VK_HOME: return 21;
        case VK_END: return 22;
        default: return std::nullopt;
    }
}

HookDecision decide(std::uint32_t message, std::uint32_t vk, const std::function<Modifiers()>& modifiers) {
    if (is_passed_untouched(vk)) return {};
    const std::optional<std::uint32_t> id = key_id(vk);
    if (!id || (!is_key_down(message) && !is_key_up(message))) return pass_on(message);
    const std::uint32_t bit = 1u << *id;
    if (is_key_up(message)) {
        // A key-up is swallowed exactly when its key-down was, whatever the modifiers now.
        // Example: Win released before 1 still swallows the key-up of 1.
        if (swallowed_keys.fetch_and(~bit) & bit) return HookDecision{true, false, std::nullopt};
        return pass_on(message);
    }

    // Modifiers are asked only here, after key-ups and keys without an id have returned.
    const Modifiers held = modifiers();
    if (vk >= '0' && vk <= '9' && catch_win_number.load() && held.win && !held.ctrl && !held.alt) {
        HotkeyEvent event;
        event.kind = HotkeyEvent::Kind::WinNumber;
        // '1' gives 0 through '9' giving 8, and '0' gives 9.
        event.task_index = vk == '0' ? 9 : vk - '1';
        event.shift = held.shift;
        return take(bit, event);
    }
    if ((vk == VK_LEFT || vk == VK_RIGHT) && catch_desktop_keys.load() && held.win && held.ctrl && !held.alt) {
        HotkeyEvent event;
        event.kind = HotkeyEvent::Kind::SwitchDesktop;
        event.direction = vk == VK_LEFT ? -1 : 1;
        event.shift = held.shift;
        return take(bit, event);
    }
    if ((vk == 'B' || vk == 'T') && catch_win_b_t.load() && held.win) {
        // Win+T or Win+B with another modifier goes to `pass_on`, which also ends a running mode.
        if (held.ctrl || held.alt || held.shift) return pass_on(message);
        HotkeyEvent event;
        event.kind = HotkeyEvent::Kind::EnterKeyboardMode;
        event.notification_area = vk == 'B';
        // The mode is on from this key on: the keys behind it are the
        // mode's, though the UI thread has not read this one yet.
        HookDecision decision = take(bit, event);
        // `start()` marks the mode on before the UI thread sees the event, and its number travels
        // with the event so that only this start can later be ended by `end_if`.
        if (decision.event) decision.event->mode_start = taskbar_keys::keyboard_mode_active.start();
        return decision;
    }
    if (taskbar_keys::keyboard_mode_active.on() && !held.ctrl && !held.alt && !held.win) {
        if (const auto key = keyboard_mode_key(vk, held.shift)) {
            // Sets the bit directly, not through `take`. There is no dummy key, and every key-down
            // posts its action, repeats included, so a held arrow keeps moving.
            swallowed_keys.fetch_or(bit);
            // Ended before the event is posted, so the very next key already sees the mode off.
            if (key->second) taskbar_keys::keyboard_mode_active.end();
            return HookDecision{true, false, keyboard_key_event(key->first)};
        }
    }
    return pass_on(message);
}

std::intptr_t __stdcall keyboard_hook_proc(int code, std::uintptr_t message, std::intptr_t key) {
    // A negative code must go straight on to `CallNextHookEx`.
    if (code >= 0) {
        const auto* record = reinterpret_cast<const KBDLLHOOKSTRUCT*>(key);
        if (HookThread* thread = current_thread) {
            note_input(*thread);
            // The system waited for this call no longer than the time-out
            // and may have removed the hook meanwhile.
            const DWORD late = GetTickCount() - record->time;
            if (late > thread->timeout_ms && late < 0x80000000u)
                PostThreadMessageW(GetCurrentThreadId(), late_hook_call_message, late, 0);
        }
        const HookDecision decision = decide(static_cast<std::uint32_t>(message), record->vkCode, &async_modifiers);
        if (decision.send_dummy_key) send_dummy_key();
        if (decision.event) post_key_event(*decision.event);
        // Returning non-zero keeps the key from later hooks and from the focused window.
        if (decision.swallow) return 1;
    }
    return CallNextHookEx(nullptr, code, static_cast<WPARAM>(message), static_cast<LPARAM>(key));
}

void post_key_event(const HotkeyEvent& event) {
    // The event is copied into the lambda, which the dispatcher runs later on the UI thread.
    dispatcher::post_from_any_thread([event] { on_key_event(event); });
}

void send_dummy_key() {
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = dummy_key;
    inputs[1].type = INPUT_KEYBOARD;
    inputs[1].ki.wVk = dummy_key;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

std::uint32_t low_level_hooks_timeout() {
    DWORD value = 0;
    DWORD size = sizeof value;
    // `RRF_RT_REG_DWORD` accepts only a DWORD value; a missing value, a wrong type or 0 all fall
    // back to 1000 ms.
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LowLevelHooksTimeout", RRF_RT_REG_DWORD,
                     nullptr, &value, &size) == ERROR_SUCCESS &&
        value > 0)
        return value;
    return 1000;
}

std::optional<ThreadStart> start_thread(std::chrono::milliseconds wait) {
    auto reply = std::make_shared<Reply>();
    if (auto started = threads::start_detached("Tallowin hotkeys", [reply] { hook_thread_main(reply); }); !started)
        return ThreadStart{0, started.error().message};
    std::unique_lock guard(reply->lock);
    // `wait_for` with a predicate returns false only when `start` is still empty at the deadline.
    // Setting `abandoned` under the same lock makes a thread that answers later unhook and end.
    if (!reply->changed.wait_for(guard, wait, [&] { return reply->start.has_value(); })) {
        reply->abandoned = true;
        return std::nullopt;
    }
    return reply->start;
}

std::uint32_t hook_installations() {
    return installations.load();
}

std::uint32_t running_threads() {
    return running.load();
}

std::uint64_t hook_checks() {
    return checks.load();
}

std::uint64_t hook_checks_since_last_key() {
    return checks.load() - checks_at_last_key.load();
}

bool hook_check_armed() {
    return check_armed.load();
}

void set_before_reply_for_tests(std::function<void()> step) {
    std::lock_guard guard(before_reply_lock);
    before_reply = std::move(step);
}

void set_tick_source(TickSource source) {
    tick_source.store(source ? source : &system_ticks);
}

void set_thread_manager(const std::weak_ptr<HotkeyManager>& manager) {
    std::lock_guard guard(ui_side().lock);
    ui_side().manager = manager;
}

void set_thread_callbacks(std::shared_ptr<HotkeyCallbacks> callbacks) {
    // The previous callbacks are moved out and destroyed after the lock is released, so their
    // destructors never run under it.
    std::shared_ptr<HotkeyCallbacks> previous;
    {
        std::lock_guard guard(ui_side().lock);
        previous = std::exchange(ui_side().callbacks, std::move(callbacks));
    }
}

void on_key_event(const HotkeyEvent& event) {
    if (event.kind != HotkeyEvent::Kind::WinNumber) {
        // Copied under the lock and called outside it, so a callback may replace the callbacks
        // without blocking.
        const std::shared_ptr<HotkeyCallbacks> callbacks = [] {
            std::lock_guard guard(ui_side().lock);
            return ui_side().callbacks;
        }();
        const bool mode_start = event.kind == HotkeyEvent::Kind::EnterKeyboardMode;
        if (!callbacks || (mode_start && !callbacks->enter_keyboard_mode)) {
            // Nobody starts the mode the hook marked for this Win+T or Win+B.
            if (mode_start) taskbar_keys::keyboard_mode_active.end_if(event.mode_start);
            return;
        }
        // Sent before every handled event, on the UI thread this time.
        send_dummy_key();
        switch (event.kind) {
            case HotkeyEvent::Kind::SwitchDesktop:
                if (callbacks->switch_desktop) callbacks->switch_desktop(event.direction, event.shift);
                break;
            case HotkeyEvent::Kind::EnterKeyboardMode:
                callbacks->enter_keyboard_mode(event.notification_area, event.mode_start);
                break;
            default:
                if (callbacks->keyboard_key) callbacks->keyboard_key(event.action);
                break;
        }
        return;
    }
    const std::shared_ptr<HotkeyManager> manager = [] {
        std::lock_guard guard(ui_side().lock);
        return ui_side().manager.lock();
    }();
    // `catch_win_number` is checked again, so an event posted just before the setting was turned
    // off is dropped.
    if (!manager || !catch_win_number.load()) return;
    send_dummy_key();
    // A copy: a subscriber may unsubscribe meanwhile.
    const auto subscribers = manager->subscribers;
    for (const auto& [id, callback] : subscribers) (*callback)(static_cast<std::uint32_t>(event.task_index), event.shift);
    logging::log(logging::debug, fmt::format("HotkeyManager: Hotkey pressed: TaskIndex={}, Shift={}", event.task_index,
                                             event.shift));
}

// Example: 6.1 or 10.0 gives MOD_WIN with the no-repeat flag, while 6.0 gives MOD_WIN alone.
std::uint32_t win_no_repeat_modifiers(std::uint32_t major, std::uint32_t minor) {
    constexpr std::uint32_t no_repeat = 0x4000;
    const bool windows7_or_later = major > 6 || (major == 6 && minor >= 1);
    return MOD_WIN | (windows7_or_later ? no_repeat : 0);
}

std::string probe_win_number_hotkey() {
    const winhelpers::WindowsVersion version = winhelpers::windows_version();
    // Registered and at once unregistered under a private id; success means no other holder of
    // Win+1.
    if (RegisterHotKey(nullptr, 0x7F00, win_no_repeat_modifiers(version.major, version.minor), '1')) {
        UnregisterHotKey(nullptr, 0x7F00);
        return "free";
    }
    return fmt::format("taken ({:#x})", static_cast<std::uint32_t>(HRESULT_FROM_WIN32(GetLastError())));
}

void update_win_number_hotkeys() {
    const auto [action, desktops] = zq_settings::with([](const zq_settings::Settings& s) {
        return std::pair{s.win_num_hotkeys_action, s.enable_virtual_desktops};
    });
    const bool on = action != zq_settings::WinNumHotkeysOption::WindowsDefault;
    // `exchange` logs only on a real change; `catch_desktop_keys` is stored every time.
    if (catch_win_number.exchange(on) != on)
        logging::log(logging::info, on ? "HotkeyManager: Catching Win+number hotkeys"
                                       : "HotkeyManager: Releasing Win+number hotkeys");
    catch_desktop_keys.store(desktops);
}

}  // namespace hotkeys

namespace hotkeys {

void start(const std::shared_ptr<HotkeyManager>& manager) {
    set_thread_manager(manager);
    update_win_number_hotkeys();
    // Cleared so that no bit left from an earlier thread swallows a key-up.
    swallowed_keys = 0;
    const std::optional<ThreadStart> started = start_thread(std::chrono::seconds(5));
    // On a timeout or a hook error `hook_thread_id` is left as it was, and the settings listener
    // is subscribed in every case.
    if (!started) {
        logging::log(logging::warning, "HotkeyManager: Unable to start the hotkey thread");
    } else if (started->error) {
        logging::log(logging::warning, fmt::format("HotkeyManager: Unable to install the keyboard hook: {}",
                                                   *started->error));
    } else {
        manager->hook_thread_id = started->thread_id;
    }
    // Holds the manager weakly, so the listener does not keep it alive; the token is stored in the
    // manager.
    manager->settings_token = zq_settings::subscribe([weak = std::weak_ptr(manager)](zq_settings::SettingId code) {
        if (code != zq_settings::SettingId::WinNumHotkeysAction &&
            code != zq_settings::SettingId::EnableVirtualDesktops)
            return;
        if (const auto alive = weak.lock()) update_win_number_hotkeys();
    });
}

void connect(const std::shared_ptr<AppServices>& services) {
    auto callbacks = std::make_shared<HotkeyCallbacks>();
    // A null `virtual_desktops` yields an empty weak pointer, and the callback then does nothing.
    callbacks->switch_desktop = [weak = std::weak_ptr(services->virtual_desktops)](std::int32_t direction, bool shift) {
        // With Shift the foreground window goes along.
        if (const auto desktops = weak.lock()) desktops->switch_by(direction, shift);
    };
    callbacks->enter_keyboard_mode = [](bool notification_area, std::uint32_t mode_start) {
        taskbar_keys::enter_keyboard_mode(
            notification_area ? taskbar_keys::KeyboardModeTarget::Tray : taskbar_keys::KeyboardModeTarget::Tasks,
            mode_start);
    };
    callbacks->keyboard_key = [](std::uint8_t key_action) { taskbar_keys::handle_key(key_action); };
    set_thread_callbacks(std::move(callbacks));
    // Turned on only after the callbacks are in place, so the first Win+T or Win+B taken finds
    // them.
    catch_win_b_t.store(true);
}

void disconnect() {
    // Turned off first so the hook marks no new start while the mode is being torn down.
    catch_win_b_t.store(false);
    taskbar_keys::exit_keyboard_mode("the run gave Win+T and Win+B back");
    set_thread_callbacks(nullptr);
    // A start the hook marked for a key still on its way: nobody reads it.
    taskbar_keys::keyboard_mode_active.end();
}

}  // namespace hotkeys
