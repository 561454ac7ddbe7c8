#pragma once
// Small wrappers around Win32 calls that several services share. Everything
// here acts on the calling thread and keeps no state. `system_module` lives
// in the base layer and is reached through this header too.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/system_module.h"
#include "base/version.h"

typedef struct HWND__* HWND;

// Opening documents and links through the shell, and the clipboard.
class ShellHelper {
public:
    // ShellExecuteW "open" with no owner window and SW_SHOWNORMAL; empty
    // arguments pass none. Logs "ShellHelper: Unable to start {file}" at
    // Error level and returns false when the shell reports a failure.
    static bool shell_execute(std::string_view file, std::string_view arguments);

    // Puts the text on the clipboard as CF_UNICODETEXT (no owner window).
    static void set_clipboard_text(std::string_view text);
};

namespace winhelpers {

// Puts the text on the clipboard as CF_UNICODETEXT, the window as the
// clipboard's owner (without an owner the system may refuse the data). What
// the clipboard held before goes only when the clipboard could be opened.
enum class ClipboardWrite : std::uint8_t { written, not_opened, not_stored };
ClipboardWrite write_clipboard_text(HWND owner, std::string_view text);
// The clipboard's Unicode text up to its first NUL (an unpaired surrogate
// becomes U+FFFD); none when the clipboard cannot be opened or holds no
// text.
std::optional<std::string> read_clipboard_text(HWND owner);
// Lends the clipboard's Unicode text to `read` as the UTF-16 units of its
// block, up to the block's end (the text ends at its first NUL, which the
// reader looks for as far as it reads), while the clipboard is open; the
// reader takes what it needs. False when the clipboard cannot be opened or
// holds no text.
bool read_clipboard_units(HWND owner, const std::function<void(std::wstring_view units)>& read);

struct KeyStroke {
    std::uint16_t key = 0;  // virtual-key code
    bool up = false;
    bool operator==(const KeyStroke&) const = default;
};

// The strokes of a chord: each key down in order, then each key up in
// reverse order.
std::vector<KeyStroke> key_chord_strokes(const std::vector<std::uint16_t>& keys);
// Presses the chord with one SendInput call.
void send_key_chord(const std::vector<std::uint16_t>& keys);

// The accent that SetWindowCompositionAttribute is given for blur behind.
struct AccentPolicy {
    std::uint32_t accent_state = 0;
    std::uint32_t accent_flags = 0;
    std::uint32_t gradient_color = 0;
    std::uint32_t animation_id = 0;
    bool operator==(const AccentPolicy&) const = default;
};

// The accent for a Windows version, or none before Windows 10.
std::optional<AccentPolicy> blur_accent(const WindowsVersion& version, bool on);
// Sets or clears the blur-behind accent of a window (Windows 10 and later).
void set_blur_behind(HWND window, bool on);

// The window procedure of the program's own hidden windows (a WNDPROC).
using WindowProc = std::intptr_t (*)(HWND, unsigned, std::uintptr_t, std::intptr_t);

// Registers a window class (class style 0, this executable's module, no
// icon, cursor, brush or menu; a class that exists already is kept) and
// creates a never-shown window of it: no extended style, empty title,
// position and size 0, no menu. Null when the window cannot be created.
HWND create_hidden_window(const wchar_t* class_name, WindowProc procedure, std::uint32_t style,
                          HWND parent);

// Whether a message asks the window to close (WM_CLOSE, or WM_SYSCOMMAND
// SC_CLOSE). The program's hidden windows refuse it: any program can send it.
bool is_close_request(unsigned message, std::uintptr_t wparam);

// Keeps the calling thread's last error across a scope: a hook or window
// procedure that runs inside another call (CreateWindowExW taking a failed
// window down again, DestroyWindow) leaves that call's error as it found
// it. Any use of a thread-local value (TlsGetValue) sets it to 0.
class LastErrorKept {
public:
    LastErrorKept();
    ~LastErrorKept();
    LastErrorKept(const LastErrorKept&) = delete;
    LastErrorKept& operator=(const LastErrorKept&) = delete;

private:
    std::uint32_t error_;
};

// The text of the error a failed CreateWindowExW left: the system's text
// and the code, or, for 0, that the system gave no reason (the window's
// creation message refused it, say).
std::string creation_error_text(std::uint32_t error);

// Real destructions of the calling thread's windows. Any program can send
// or post WM_DESTROY and WM_NCDESTROY to any window; only DestroyWindow,
// called on the window's own thread, destroys one. `watch_destructions`
// puts in a hook of the thread (WH_CBT, taken out when the thread ends)
// that notes each window DestroyWindow takes down, owned windows included;
// a window procedure believes either message only while
// `destruction_under_way` says so. Calling it again does nothing.
void watch_destructions();
// Whether DestroyWindow is taking the window (or a window it is a child
// of) down on this thread now. True when the thread has no watch (the hook
// could not be put in, or the thread is ending): then nothing tells the
// messages apart, and they are believed.
bool destruction_under_way(HWND window);

// Copies `size` bytes at an address of this process that another program
// may have made up (a pointer in a message it sent or posted); false, and
// nothing read, when they cannot all be read: some lie outside committed,
// readable pages (guard pages and pages without access included), or the
// range wraps around.
bool read_untrusted(const void* address, void* out, std::size_t size);

// A window or icon handle from a value whose low 32 bits hold it (a 32-bit
// field of another program's message, or a wParam a 32-bit program sent),
// sign-extended as Windows widens 32-bit handles, so that one window has one
// value whichever way it arrives.
template <class Handle>
Handle widen_handle(std::uint64_t value) {
    return reinterpret_cast<Handle>(static_cast<std::intptr_t>(static_cast<std::int32_t>(value)));
}

// Keeps the window visible during a desktop peek; failure is ignored.
void disallow_peek(HWND window);
// DwmIsCompositionEnabled; false when the call fails.
bool is_composition_enabled();
// PostMessageW; failure is ignored.
void post_message(HWND window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

struct ImeControlReply {
    bool sent = false;        // the window answered within 200 ms
    std::intptr_t result = 0;  // what it answered
};
// Sends WM_IME_CONTROL, giving up after 200 ms or on a hung window.
ImeControlReply send_ime_control(HWND window, std::uintptr_t wparam, std::intptr_t lparam);

// The full image path of a process (empty when it cannot be read), and the
// same for an open process handle with query rights.
std::string process_image_path(std::uint32_t process_id);
std::string handle_image_path(void* process);

}  // namespace winhelpers
