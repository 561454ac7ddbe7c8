/*
 * Implements the shared Win32 wrappers: starting files through the shell, clipboard writes and
 * reads, synthetic key chords, the blur-behind accent, hidden windows, telling real window
 * destructions from sent messages, checked reads of memory another program pointed at, and process
 * image paths. Most functions keep no state. The exception is the per-thread destruction watch:
 * `watch_destructions` puts in its WH_CBT hook once, `note_destruction` appends each window
 * DestroyWindow takes down, and `destruction_under_way` consults that list. Each clipboard
 * function opens and closes the clipboard within one call, so no caller is left holding it.
 */
#include "shell/runtime/winhelpers.h"

#include <windows.h>
#include <dwmapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "base/text.h"

bool ShellHelper::shell_execute(std::string_view file, std::string_view arguments) {
    const std::wstring wide_file = tlx::to_wide(file);
    const std::wstring wide_arguments = tlx::to_wide(arguments);
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", wide_file.c_str(),
                      arguments.empty() ? nullptr : wide_arguments.c_str(), nullptr, SW_SHOWNORMAL);
    // ShellExecuteW returns a value above 32 on success; 32 or less is an error code.
    if (reinterpret_cast<INT_PTR>(result) > 32) return true;
    logging::log(logging::error, fmt::format("ShellHelper: Unable to start {}", file));
    return false;
}

void ShellHelper::set_clipboard_text(std::string_view text) {
    // Only a clipboard that could not be opened is logged; data the clipboard refused passes
    // silently.
    if (winhelpers::write_clipboard_text(nullptr, text) == winhelpers::ClipboardWrite::not_opened)
        logging::log(logging::warning, "ShellHelper: Unable to open the clipboard");
}

namespace winhelpers {

ClipboardWrite write_clipboard_text(HWND owner, std::string_view text) {
    std::wstring wide = tlx::to_wide(text);
    // The NUL is copied into the block and counted in its size: "ab" becomes 3 units, 6 bytes.
    wide.push_back(L'\0');
    if (!OpenClipboard(owner)) return ClipboardWrite::not_opened;
    // Runs only after a successful open, so the old content is gone even when storing below fails,
    // and the window that opened the clipboard becomes its owner.
    EmptyClipboard();
    bool stored = false;
    const size_t bytes = wide.size() * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* target = GlobalLock(memory)) {
            std::memcpy(target, wide.data(), bytes);
            GlobalUnlock(memory);
            // On success the clipboard owns the memory.
            stored = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        }
        // Frees the block only when the clipboard did not take it, including when it could not be
        // locked.
        if (!stored) GlobalFree(memory);
    }
    // Every path past a successful open closes the clipboard again.
    CloseClipboard();
    return stored ? ClipboardWrite::written : ClipboardWrite::not_stored;
}

bool read_clipboard_units(HWND owner, const std::function<void(std::wstring_view units)>& read) {
    if (!OpenClipboard(owner)) return false;
    bool lent = false;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
            lent = true;
            // GlobalSize gives the block's size, which may exceed the text, so the view can run
            // past the NUL, and the reader must stop there itself.
            read(std::wstring_view(units, GlobalSize(data) / sizeof(wchar_t)));
            // The view is only valid inside the callback; after the unlock and close the units may
            // move or vanish.
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return lent;
}

std::optional<std::string> read_clipboard_text(HWND owner) {
    std::string text;
    if (!read_clipboard_units(owner, [&](std::wstring_view units) {
            // Copies inside the callback, because the units are no longer valid once the clipboard
            // closes.
            text = tlx::to_utf8_until_nul(units.data(), units.size());
        }))
        return std::nullopt;
    return text;
}

std::vector<KeyStroke> key_chord_strokes(const std::vector<std::uint16_t>& keys) {
    std::vector<KeyStroke> strokes;
    strokes.reserve(keys.size() * 2);
    for (std::uint16_t key : keys) strokes.push_back({key, false});
    // Keys are released in reverse order: {Ctrl, C} gives Ctrl down, C down, C up, Ctrl up.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) strokes.push_back({*it, true});
    return strokes;
}

void send_key_chord(const std::vector<std::uint16_t>& keys) {
    std::vector<INPUT> inputs;
    for (const KeyStroke& stroke : key_chord_strokes(keys)) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = stroke.key;
        input.ki.dwFlags = stroke.up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    }
    // An empty chord makes no SendInput call.
    if (inputs.empty()) return;
    // One call puts the strokes into the input stream in a row, with no other input between them.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

std::optional<AccentPolicy> blur_accent(const WindowsVersion& version, bool on) {
    if (version.major < 10) return std::nullopt;
    if (!on) return AccentPolicy{};
    // Example: build 15063 gives {3, 0, 0, 0}; build 17763 gives state 4 with gradient colour
    // 0x00FFFFFF. Off gives the all-zero policy.
    if (version.build >= 16353) return AccentPolicy{4, 0, 0x00FFFFFF, 0};
    return AccentPolicy{3, 0, 0, 0};
}

void set_blur_behind(HWND window, bool on) {
    auto accent = blur_accent(windows_version(), on);
    if (!accent) return;
    // The function is looked up by name at each call; a missing module or export leaves the window
    // unchanged.
    HMODULE user32 = system_module("user32.dll");
    if (!user32) return;
    // The layout SetWindowCompositionAttribute reads: attribute id, pointer to its data, data
    // size.
    struct CompositionAttributeData {
        DWORD attribute;
        void* data;
        SIZE_T size;
    };
    using SetWindowCompositionAttributeFn = BOOL(WINAPI*)(HWND, CompositionAttributeData*);
    const auto set_attribute = reinterpret_cast<SetWindowCompositionAttributeFn>(
        GetProcAddress(user32, "SetWindowCompositionAttribute"));
    if (!set_attribute) return;
    // Four 32-bit fields; the size passed below must match what the function expects.
    static_assert(sizeof(AccentPolicy) == 16);
    CompositionAttributeData data{19, &*accent, sizeof(AccentPolicy)};
    set_attribute(window, &data);
}

// The header declares WindowProc without windows.h; this pins it to WNDPROC, so it goes into
// lpfnWndProc without a cast.
static_assert(std::is_same_v<WindowProc, WNDPROC>);

HWND create_hidden_window(const wchar_t* class_name, WindowProc procedure, std::uint32_t style,
                          HWND parent) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.lpszClassName = class_name;
    // The result is ignored: when the class is missing for another reason, CreateWindowExW fails
    // and the caller gets null.
    RegisterClassW(&wc);  // the class may exist already
    return CreateWindowExW(0, class_name, L"", style, 0, 0, 0, 0, parent, nullptr, instance, nullptr);
}

bool is_close_request(unsigned message, std::uintptr_t wparam) {
    // The system uses the low four bits of a WM_SYSCOMMAND wParam, so they are masked off before
    // the comparison with SC_CLOSE.
    return message == WM_CLOSE || (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE);
}

namespace {

// The thread's hook and the windows its DestroyWindow calls are taking
// down; a window leaves the list once it is no longer a window.
struct DestructionWatch {
    HHOOK hook = nullptr;
    // Set on the first attempt, so a hook that could not be put in is not tried, or logged, again.
    bool tried = false;
    std::vector<HWND> under_way;

    DestructionWatch() = default;
    DestructionWatch(const DestructionWatch&) = delete;
    DestructionWatch& operator=(const DestructionWatch&) = delete;
    ~DestructionWatch() {
        if (hook) UnhookWindowsHookEx(hook);
    }

    void forget_finished() {
        // A destroyed window no longer passes IsWindow, so the list holds only destructions still
        // in progress.
        std::erase_if(under_way, [](HWND window) { return !IsWindow(window); });
    }
};

// One record per thread; get() can give null, which every user checks.
tlx::PerThread<DestructionWatch> destruction_watches;

LRESULT CALLBACK note_destruction(int code, WPARAM wparam, LPARAM lparam) {
    // Also runs while CreateWindowExW takes down a window it failed to make:
    // the caller reads that failure's error afterwards.
    const LastErrorKept kept;
    if (code == HCBT_DESTROYWND) {
        if (DestructionWatch* watch = destruction_watches.get()) {
            watch->forget_finished();
            // HCBT_DESTROYWND comes before the window is destroyed, with its handle in wParam, so
            // the entry is present while WM_DESTROY and WM_NCDESTROY arrive.
            watch->under_way.push_back(reinterpret_cast<HWND>(wparam));
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

std::string creation_error_text(std::uint32_t error) {
    if (error == 0) return "the system gave no error code";
    return files::system_error_text(error);
}

LastErrorKept::LastErrorKept() : error_(GetLastError()) {}

LastErrorKept::~LastErrorKept() {
    SetLastError(error_);
}

void watch_destructions() {
    DestructionWatch* watch = destruction_watches.get();
    // std::exchange sets `tried` and returns its old value, so every call after the first returns
    // here, even when the hook failed.
    if (!watch || std::exchange(watch->tried, true)) return;
    // A hook of this thread only, so no module handle is needed.
    watch->hook = SetWindowsHookExW(WH_CBT, &note_destruction, nullptr, GetCurrentThreadId());
    if (!watch->hook)
        logging::log(logging::warning, fmt::format("DestructionWatch: Unable to watch window destruction: {}",
                                                   files::system_error_text(GetLastError())));
}

bool destruction_under_way(HWND window) {
    DestructionWatch* watch = destruction_watches.get();
    // Without a watch or a hook nothing tells the messages apart, so they are believed.
    if (!watch || !watch->hook) return true;
    watch->forget_finished();
    const HWND desktop = GetDesktopWindow();
    // Walks parents up to the desktop: a child counts as under way when the dialog holding it is
    // listed.
    for (HWND w = window; w && w != desktop; w = GetAncestor(w, GA_PARENT))
        if (std::find(watch->under_way.begin(), watch->under_way.end(), w) != watch->under_way.end()) return true;
    return false;
}

bool read_untrusted(const void* address, void* out, std::size_t size) {
    // The pages are asked first: a read of this process's own memory may
    // pass over a page without access (Wine's does), which must not count
    // as data. The read itself fails rather than faults when the pages went
    // meanwhile.
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    // Rejects null, empty and wrapping ranges: start UINTPTR_MAX - 3 with size 8 would end past
    // the top.
    if (start == 0 || size == 0 || start > UINTPTR_MAX - size) return false;
    constexpr DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                               PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // Checks one region at a time; every page of a region shares its state and protection.
    for (std::uintptr_t at = start; at < start + size;) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0) return false;
        if (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0 ||
            (region.Protect & readable) == 0)
            return false;
        const std::uintptr_t region_end = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
        // Guards against a region that does not move `at` forward, which would never end the loop.
        if (region_end <= at) return false;
        at = region_end;
    }
    SIZE_T read = 0;
    // A partial read counts as failure.
    return ReadProcessMemory(GetCurrentProcess(), address, out, size, &read) && read == size;
}

void disallow_peek(HWND window) {
    using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    // Resolved on first use and kept for the process; null when the function is unavailable, and
    // then nothing is set.
    static const auto set_attribute = system_function<SetAttribute>("dwmapi.dll", "DwmSetWindowAttribute");
    const BOOL disallow = TRUE;
    if (set_attribute) set_attribute(window, DWMWA_DISALLOW_PEEK, &disallow, sizeof disallow);
}

bool is_composition_enabled() {
    using IsEnabled = HRESULT(WINAPI*)(BOOL*);
    static const auto is_enabled = system_function<IsEnabled>("dwmapi.dll", "DwmIsCompositionEnabled");
    BOOL enabled = FALSE;
    // A missing function or a failed call both give false without reading `enabled`.
    return is_enabled && SUCCEEDED(is_enabled(&enabled)) && enabled;
}

void post_message(HWND window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
    PostMessageW(window, message, wparam, lparam);
}

ImeControlReply send_ime_control(HWND window, std::uintptr_t wparam, std::intptr_t lparam) {
    DWORD_PTR answer = 0;
    const LRESULT sent = SendMessageTimeoutW(window, WM_IME_CONTROL, wparam, lparam,
                                             SMTO_ABORTIFHUNG, 200, &answer);
    // When the send fails or times out, `answer` stays 0.
    return ImeControlReply{sent != 0, static_cast<std::intptr_t>(answer)};
}

std::string handle_image_path(void* process) {
    if (!process) return {};
    // Holds 1024 characters; a longer path makes the call fail, giving an empty result. On success
    // `size` holds the length without the NUL.
    wchar_t path[1024];
    DWORD size = 1024;
    if (!QueryFullProcessImageNameW(static_cast<HANDLE>(process), 0, path, &size)) return {};
    return tlx::to_utf8(std::wstring_view(path, size));
}

std::string process_image_path(std::uint32_t process_id) {
    if (process_id == 0) return {};
    // Limited query rights suffice for QueryFullProcessImageNameW; the handle is closed on every
    // path after it opens.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (!process) return {};
    std::string path = handle_image_path(process);
    CloseHandle(process);
    return path;
}

}  // namespace winhelpers
