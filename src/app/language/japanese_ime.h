#pragma once
// The Japanese IME indicator ("Tallowin.Controls.JapaneseIme", view
// "Controls/JapaneseIme.xaml"), which the input-language indicator adds to
// its panel while the layout the user types with is Japanese: a button with
// the IME's input mode that toggles the IME, and a menu that switches the
// input mode, the input method and the conversion mode and starts the IME's
// tools. It follows its target, the last foreground window of another
// program, reading and changing that window's IME.
//
// Everything that talks to the IME (WM_IME_CONTROL, the foreground given
// back, the keys sent) runs on the indicator's `ImeWorker`; the answers come
// back to the UI thread through the dispatcher, so a slow or hung IME never
// stalls the bar. At most one status query is under way at a time.
//
// The control follows the program's control pattern (app/controls): its
// state is the `JapaneseImeState` attachment of its root. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/language/ime_modes.h"
#include "shell/runtime/winhelpers.h"
#include "xaml/tree/tree.h"

typedef struct HWND__* HWND;

namespace japanese_ime {

class ImeWorker;

inline constexpr std::uint32_t status_interval_ms = 200;
inline constexpr std::uint32_t japanese_language = 0x0411;

struct JapaneseImeState {
    std::optional<std::uint64_t> timer;
    HWND target = nullptr;
    std::optional<ImeMode> mode;
    std::uint32_t sentence = 0;
    bool started = false;
    bool japanese = false;
    bool romaji = false;
    // The worker and this indicator's number in the thread's table of live
    // indicators (what the worker's answers find it by).
    std::shared_ptr<ImeWorker> worker;
    std::uint64_t id = 0;
    bool query_pending = false;
};

// One key of a key sequence: virtual key, key up, extended.
struct KeyInput {
    std::uint16_t key;
    bool up;
    bool extended;
};
// The IME pad (Ctrl+F10, P) and the input-method switch (Ctrl+Shift+0xF2).
std::vector<KeyInput> ime_pad_keys();
std::vector<KeyInput> input_method_keys();

// What the indicator takes from the system; tests replace parts for their
// thread, parts left empty keep the system's. The functions marked
// "worker" run on the indicator's worker thread.
struct System {
    // The foreground window when it belongs to another process (and a
    // thread), else none.
    std::function<HWND()> foreign_foreground;
    // The keyboard layout of the window's thread.
    std::function<std::uintptr_t(HWND)> window_layout;
    // worker: the window's default IME window (ImmGetDefaultIMEWnd).
    std::function<HWND(HWND)> ime_window;
    // worker: WM_IME_CONTROL, 200 ms at most.
    std::function<winhelpers::ImeControlReply(HWND, std::uintptr_t, std::intptr_t)> send_control;
    // worker: "kanaMd" is a REG_DWORD 1 (kana input).
    std::function<bool()> kana_input;
    // worker: gives the foreground back to the target when it is not the
    // foreground window, still exists and is visible, and waits 200 ms.
    std::function<void(HWND)> focus;
    // worker: one SendInput of the keys.
    std::function<void(const std::vector<KeyInput>&)> send_keys;
    // Opens a file through the shell; false on failure (logged).
    std::function<bool(const std::string& file, const std::string& arguments)> shell_execute;
};
const System& system();
void set_system_for_thread(System replacement);

void register_type();

void run_handler(const xaml::ElementPtr& ime, std::string_view handler, const xaml::ElementPtr& sender,
                 xaml::EventArgs& args);

// Whether the element is a Japanese IME indicator.
bool is_indicator(const xaml::ElementPtr& element);
// The input-language control's tick: the layout-menu target, its refresh,
// and the indicator added or removed as the layout is Japanese or not.
void sync_with_layout(const xaml::ElementPtr& input_language);

void start(const xaml::ElementPtr& ime);
void stop(const xaml::ElementPtr& ime);
void remove(const xaml::ElementPtr& ime);
// Follows the target and asks its IME for its state (on the worker); the
// answer updates the button and the check marks.
void update_status(const xaml::ElementPtr& ime);

// What one status query found.
struct ImeReading {
    bool has_ime_window = false;
    bool open = false;
    std::uint32_t conversion = 0;
    std::uint32_t sentence = 0;
    bool romaji = true;
};
// Applies a query's answer to the indicator (the UI half of
// `update_status`).
void apply_reading(const xaml::ElementPtr& ime, const ImeReading& reading);

// The IME tool's full path: the system folder (its WOW64 twin for a 32-bit
// process on 64-bit Windows), "IME\IMEJP" and the file; none when the
// process kind cannot be read.
std::optional<std::string> tool_path(std::string_view file);

}  // namespace japanese_ime
