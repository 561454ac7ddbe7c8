#pragma once
// The Windows-key shortcuts: Win+1..Win+0, Ctrl+Win+Left/Right, Win+T and
// Win+B, and the keys of the taskbar's keyboard mode. A low-level keyboard
// hook on the hotkey thread ("Tallowin hotkeys") decides from a few
// process-wide switches whether a key is taken; a taken key is swallowed
// (its key-up too) and handed to the UI thread as a `HotkeyEvent`, where
// `HotkeyManager::on_key_event` passes Win+number to the manager's
// subscribers and the rest to the thread's `HotkeyCallbacks`.
//
// The hotkey thread watches its hook: a thread that could not answer for
// longer than the system's LowLevelHooksTimeout may have had its hook
// removed silently, so it installs it again. Only a hook call can time out,
// and a hook call comes only with keyboard input: the thread checks every
// half second while keys come and for a few checks after the last one, and
// a key whose call reaches the hook later than the time-out has it put in
// again too. Without input the thread waits for its messages and does not
// wake. A thread whose start-up answer came too late (start-up gave up
// waiting) removes its hook and ends.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct HotkeyManager;
struct AppServices;

namespace taskbar_keys {
// The taskbar keyboard mode as the hook sees it: on (its keys go to the
// bar, not to windows) or off, and the number of the last start. The hook
// marks a start itself as it takes Win+T or Win+B, before the UI thread has
// read the key, so that the keys behind it are the mode's at once; the
// start's number goes along with the key. The hook ends it for a key that
// ends the mode. The UI thread ends it only for the start it runs a mode
// of (an end of its own: the foreground changed, a mouse button, no items),
// so that a start the hook marked since stays on until its key is read.
class KeyboardModeFlag {
public:
    // The next start, marked on; its number.
    std::uint32_t start() {
        std::uint32_t word = word_.load();
        while (!word_.compare_exchange_weak(word, (word | 1u) + 2u)) {
        }
        return (word >> 1) + 1;
    }
    // Off; whether it was on.
    bool end() { return (word_.fetch_and(~1u) & 1u) != 0; }
    // Off when the start `number` is the last and on; whether it was.
    bool end_if(std::uint32_t number) {
        std::uint32_t on = (number << 1) | 1u;
        return word_.compare_exchange_strong(on, number << 1);
    }
    bool on() const { return (word_.load() & 1u) != 0; }
    // The last start's number (0 before any).
    std::uint32_t number() const { return word_.load() >> 1; }

private:
    std::atomic<std::uint32_t> word_{0};  // the number times two, plus one while on
};
extern KeyboardModeFlag keyboard_mode_active;
}  // namespace taskbar_keys

namespace hotkeys {

extern std::atomic<bool> catch_win_number;
extern std::atomic<bool> catch_desktop_keys;
extern std::atomic<bool> catch_win_b_t;
// The keys whose key-down was swallowed, by key id: their key-up goes too.
extern std::atomic<std::uint32_t> swallowed_keys;

struct HotkeyEvent {
    enum class Kind : std::uint8_t { WinNumber, SwitchDesktop, EnterKeyboardMode, KeyboardKey };
    Kind kind = Kind::WinNumber;
    std::uint64_t task_index = 0;    // WinNumber: "1" is 0, ..., "0" is 9
    std::int32_t direction = 0;      // SwitchDesktop: -1 Left, +1 Right
    bool shift = false;              // WinNumber, SwitchDesktop
    bool notification_area = false;  // EnterKeyboardMode: Win+B
    std::uint32_t mode_start = 0;    // EnterKeyboardMode: the start the hook marked
    std::uint8_t action = 0;         // KeyboardKey

    bool operator==(const HotkeyEvent&) const = default;
};

// The keyboard-mode actions the hook posts.
namespace action {
inline constexpr std::uint8_t menu = 0, menu_with_shift = 1, previous = 2, next = 3, first = 4, last = 5,
                              invoke = 6, end = 8;
}

// The UI thread's reactions to the events other than Win+number.
struct HotkeyCallbacks {
    std::function<void(std::int32_t direction, bool shift)> switch_desktop;
    std::function<void(bool notification_area, std::uint32_t mode_start)> enter_keyboard_mode;
    std::function<void(std::uint8_t action)> keyboard_key;
};

// The key id of a virtual key (its bit in `swallowed_keys`), or none.
std::optional<std::uint32_t> key_id(std::uint32_t virtual_key);

// The modifiers held, as the hook reads them.
struct Modifiers {
    bool win = false;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
};

// What the hook does with one key message.
struct HookDecision {
    bool swallow = false;
    bool send_dummy_key = false;
    std::optional<HotkeyEvent> event;
};
// The hook's rule for a key message (WM_KEYDOWN, WM_KEYUP, ...) of a
// virtual key; `modifiers` is asked only for the key-down of a key with an
// id. Reads and changes the switches and the mask as the hook does.
HookDecision decide(std::uint32_t message, std::uint32_t virtual_key, const std::function<Modifiers()>& modifiers);

// The hook procedure of the hotkey thread.
std::intptr_t __stdcall keyboard_hook_proc(int code, std::uintptr_t message, std::intptr_t key);
// Hands an event to the UI thread (any thread).
void post_key_event(const HotkeyEvent& event);
// The dummy key (0xE8 pressed and released) that keeps a released Windows
// key from opening the start menu.
void send_dummy_key();

// The hotkey thread: a reply of its start, its id or the error text.
struct ThreadStart {
    std::uint32_t thread_id = 0;
    std::optional<std::string> error;
};
// Starts the hotkey thread and waits at most `wait` for its answer; none
// when it did not answer in time (the thread then removes its hook and
// ends on its own).
std::optional<ThreadStart> start_thread(std::chrono::milliseconds wait);
// Where tests watch the thread: how many times it installed its hook, how
// many hotkey threads run, how many checks of the hook they made (each a
// wake-up of the thread) and whether a check is armed.
std::uint32_t hook_installations();
std::uint32_t running_threads();
std::uint64_t hook_checks();
// The checks made since the hook last saw a key.
std::uint64_t hook_checks_since_last_key();
bool hook_check_armed();
// The checks in a row without a key after which the thread stops checking.
inline constexpr std::uint32_t quiet_checks_before_rest = 3;
// Tests: run on the hotkey thread before it answers (none: nothing).
void set_before_reply_for_tests(std::function<void()> step);
// The hook thread's idea of the time (ms); tests replace it.
using TickSource = std::uint64_t (*)();
void set_tick_source(TickSource source);

// The most a hook may take before the system removes it: the
// LowLevelHooksTimeout of the user's desktop settings, else 1000 ms. The
// hotkey thread reads it once, as it starts.
std::uint32_t low_level_hooks_timeout();

// The UI-thread side: the manager and the callbacks the handler uses.
void set_thread_manager(const std::weak_ptr<HotkeyManager>& manager);
void set_thread_callbacks(std::shared_ptr<HotkeyCallbacks> callbacks);
void on_key_event(const HotkeyEvent& event);

// The modifier flags for a registered Win+key that does not repeat: with
// MOD_NOREPEAT from Windows 7 on, without it before (Vista refuses it).
std::uint32_t win_no_repeat_modifiers(std::uint32_t major, std::uint32_t minor);
// Whether another program holds Win+1 as a registered hotkey: "free" or
// "taken (0x...)".
std::string probe_win_number_hotkey();

// Re-reads `WinNumHotkeysAction` and `EnableVirtualDesktops` into the
// switches.
void update_win_number_hotkeys();

}  // namespace hotkeys

namespace hotkeys {
// Start-up: the switches from the settings, the cleared mask, the hotkey
// thread (waiting at most 5 s for its answer) with its id kept in the
// manager, and the manager's settings listener.
void start(const std::shared_ptr<HotkeyManager>& manager);
// The run: the UI thread's callbacks (the desktop switch, the bar's
// keyboard mode: Win+T, Win+B and the mode's keys), and Win+T / Win+B
// taken from then on.
void connect(const std::shared_ptr<AppServices>& services);
// Shutdown: Win+T and Win+B are Windows' own again, a keyboard mode ends,
// the thread's callbacks go.
void disconnect();
}  // namespace hotkeys
