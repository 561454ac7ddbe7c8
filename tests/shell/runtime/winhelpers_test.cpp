/*
 * Tests for the winhelpers and ShellHelper wrappers around the Windows API. One group checks pure
 * functions against tables of cases: key chord order, blur accent by Windows version, and reads of
 * untrusted pointers. Another group drives the real system and checks what comes back: keys are
 * caught by a low-level keyboard hook, the clipboard is read back, a probe program writes a report
 * file, and a window on another thread answers IME control messages. Tests that need the
 * foreground, the input or the clipboard take a DesktopLock first, so other test programs cannot
 * change that state meanwhile.
 */
#include "shell/runtime/winhelpers.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/text.h"
#include "support/desktop_lock.h"
#include "support/helper_process.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/refused_windows.h"
#include "support/temp_dir.h"

namespace {

using winhelpers::AccentPolicy;
using winhelpers::KeyStroke;

TEST(KeyChord, KeysGoDownInOrderAndUpInReverse) {
    struct Case {
        std::vector<std::uint16_t> keys;
        std::vector<KeyStroke> strokes;
    };
    // Presses follow the given order and releases come in reverse. For example, Ctrl, Shift, Esc
    // gives down Ctrl, Shift, Esc, then up Esc, Shift, Ctrl. An empty chord gives no strokes.
    const Case cases[] = {
        {{}, {}},
        {{VK_LWIN}, {{VK_LWIN, false}, {VK_LWIN, true}}},
        {{VK_LWIN, 'A'}, {{VK_LWIN, false}, {'A', false}, {'A', true}, {VK_LWIN, true}}},
        {{VK_CONTROL, VK_SHIFT, VK_ESCAPE},
         {{VK_CONTROL, false}, {VK_SHIFT, false}, {VK_ESCAPE, false},
          {VK_ESCAPE, true}, {VK_SHIFT, true}, {VK_CONTROL, true}}},
    };
    for (const auto& c : cases) EXPECT_EQ(winhelpers::key_chord_strokes(c.keys), c.strokes);
}

// The hook procedure is a plain function and cannot capture, so it reaches the test's vector
// through this pointer. While the pointer is null, every key is passed on.
std::vector<KeyStroke>* g_seen_keys = nullptr;

// Records only F23 and F24, with the up flag taken from WM_KEYUP or WM_SYSKEYUP. Any other key
// goes on to the next hook.
LRESULT CALLBACK swallow_keys(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && g_seen_keys) {
        const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        if (info->vkCode == VK_F23 || info->vkCode == VK_F24) {
            g_seen_keys->push_back({static_cast<std::uint16_t>(info->vkCode),
                                    wparam == WM_KEYUP || wparam == WM_SYSKEYUP});
            return 1;  // keep the keys from reaching any window
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST(KeyChord, SendsTheStrokesAsInput) {
    tests::DesktopLock desktop(tests::DesktopLock::foreground_and_input);
    // A low-level keyboard hook is called through the message loop of the thread that installed
    // it, so the pumping wait must run on that same thread. Four strokes means two downs and two
    // ups.
    tests::run_on_new_thread([] {
        std::vector<KeyStroke> seen;
        g_seen_keys = &seen;
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, swallow_keys, GetModuleHandleW(nullptr), 0);
        ASSERT_NE(hook, nullptr);
        winhelpers::send_key_chord({VK_F23, VK_F24});
        EXPECT_TRUE(tests::pump_until([&] { return seen.size() >= 4; }));
        UnhookWindowsHookEx(hook);
        // Cleared only after unhooking, because `seen` dies with this lambda.
        g_seen_keys = nullptr;
        EXPECT_EQ(seen, winhelpers::key_chord_strokes({VK_F23, VK_F24}));
    });
}

TEST(BlurBehind, AccentFollowsTheWindowsVersion) {
    struct Case {
        winhelpers::WindowsVersion version;
        bool on;
        std::optional<AccentPolicy> accent;
    };
    // Versions 6.x give no accent either way. On 10.0, build 16352 and below uses first field 3,
    // while 16353 and above uses 4 with 0x00FFFFFF. Turning the accent off on 10.0 gives an
    // all-zero policy.
    const Case cases[] = {
        {{6, 1, 7601}, true, std::nullopt},
        {{6, 3, 9600}, false, std::nullopt},
        {{10, 0, 10240}, true, AccentPolicy{3, 0, 0, 0}},
        {{10, 0, 16352}, true, AccentPolicy{3, 0, 0, 0}},
        {{10, 0, 16353}, true, AccentPolicy{4, 0, 0x00FFFFFF, 0}},
        {{10, 0, 22631}, true, AccentPolicy{4, 0, 0x00FFFFFF, 0}},
        {{10, 0, 22631}, false, AccentPolicy{0, 0, 0, 0}},
        {{10, 0, 10240}, false, AccentPolicy{0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(winhelpers::blur_accent(c.version, c.on), c.accent)
            << c.version.major << "." << c.version.build << (c.on ? " on" : " off");
}

TEST(SystemModule, LoadsFromTheSystemFolderOnly) {
    // Already loaded: the loaded module.
    EXPECT_EQ(winhelpers::system_module("user32.dll"), GetModuleHandleW(L"user32.dll"));

    // A library that has to be loaded is loaded once and kept.
    ASSERT_EQ(GetModuleHandleW(L"msimg32.dll"), nullptr) << "the test needs a library not loaded yet";
    // Because msimg32 was not loaded before, this call has to load it. The second call must return
    // the same handle, and finding AlphaBlend shows it is the real library.
    const HMODULE first = winhelpers::system_module("msimg32.dll");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(winhelpers::system_module("msimg32.dll"), first);
    EXPECT_NE(GetProcAddress(first, "AlphaBlend"), nullptr);

    // A library beside the program but not in the system folder is not found,
    // although the ordinary search would find it there first.
    const std::string beside = "window_owner.exe";
    // The file does exist beside the test program, so a null result below comes from the
    // system-folder rule, not from a missing file. The bare name, the full path, an unknown name
    // and an empty name all give null.
    ASSERT_TRUE(tests::file_exists(paths::join(tests::test_program_folder(), beside)));
    EXPECT_EQ(winhelpers::system_module(beside), nullptr);
    EXPECT_EQ(winhelpers::system_module("no-such-library.dll"), nullptr);
    EXPECT_EQ(winhelpers::system_module(paths::join(tests::test_program_folder(), beside)), nullptr);
    EXPECT_EQ(winhelpers::system_module(""), nullptr);
}

// Whether a process of this image name runs.
bool program_runs(const wchar_t* image) {
    // Takes a snapshot of every process and compares image names without regard to case, stopping
    // at the first match. If the snapshot fails, the function answers false.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
        found = lstrcmpiW(entry.szExeFile, image) == 0;
    CloseHandle(snapshot);
    return found;
}

TEST(ShellExecute, StartsAProgramWithItsArguments) {
    // A console program started this way gets a console of its own (under
    // Wine a conhost.exe), which takes the foreground from the tests of other
    // test programs.
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);
    tests::TempDir dir;
    const std::string report = dir.file("args.txt");
    const std::string probe = paths::join(tests::test_program_folder(), "args_probe.exe");
    // The report path and "two words" are quoted, so the probe sees exactly two arguments after
    // the --report path. That is why the test expects count=2.
    ASSERT_TRUE(ShellHelper::shell_execute(probe, "--report \"" + report + "\" one \"two words\""));
    // The probe writes its report on its own schedule. The test waits for "count=" before trusting
    // the report's contents.
    ASSERT_TRUE(tests::pump_until([&] {
        return tests::read_file(report).find("count=") != std::string::npos;
    }));
    // Its console goes with it, a moment later; until then the foreground
    // is not the other tests' to rely on.
    EXPECT_TRUE(tests::pump_until([] { return !program_runs(L"args_probe.exe") && !program_runs(L"conhost.exe"); }));
    const std::string text = tests::read_file(report);
    EXPECT_NE(text.find("args=one|two words\n"), std::string::npos) << text;
    EXPECT_NE(text.find("count=2\n"), std::string::npos) << text;
}

TEST(ShellExecute, MissingFileIsLoggedAsAnError) {
    tests::LogCapture log;
    tests::TempDir dir;
    const std::string missing = dir.file("missing program.exe");
    // A missing program gives false and exactly one error line naming the path.
    EXPECT_FALSE(ShellHelper::shell_execute(missing, ""));
    EXPECT_EQ(log.take(), std::vector<std::string>{"Error: ShellHelper: Unable to start " + missing});
}

std::wstring clipboard_text() {
    std::wstring text;
    // A clipboard held elsewhere yields this marker rather than empty text, so a busy clipboard
    // cannot pass for an empty one.
    if (!OpenClipboard(nullptr)) return L"<clipboard busy>";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            // The text is copied out before GlobalUnlock, because the pointer is valid only while
            // the handle is locked.
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

TEST(Clipboard, TextRoundTripsAsUnicodeAndBusyClipboardIsLeftAlone) {
    tests::DesktopLock desktop(tests::DesktopLock::clipboard);
    // Mixes multi-byte UTF-8 sequences, so comparing with to_wide checks the conversion to UTF-16,
    // not just ASCII.
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9D\x84\x9E";
    ShellHelper::set_clipboard_text(text);
    EXPECT_EQ(clipboard_text(), tlx::to_wide(text));
    ShellHelper::set_clipboard_text("");
    EXPECT_EQ(clipboard_text(), L"");

    ShellHelper::set_clipboard_text("before");
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // This thread owns the clipboard through a message-only window until `release` is set, with a
    // 30-second cap. Both events are manual-reset, so a single SetEvent stays signalled.
    std::thread holder([&] {
        HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     nullptr, nullptr);
        const bool ok = OpenClipboard(owner);
        SetEvent(opened);
        WaitForSingleObject(release, 30000);
        if (ok) CloseClipboard();
        DestroyWindow(owner);
    });
    // Ensures the clipboard is already held before set_clipboard_text tries to open it.
    WaitForSingleObject(opened, 30000);
    {
        tests::LogCapture log;
        ShellHelper::set_clipboard_text("after");
        EXPECT_EQ(log.take(), std::vector<std::string>{"Warning: ShellHelper: Unable to open the clipboard"});
    }
    SetEvent(release);
    holder.join();
    CloseHandle(opened);
    CloseHandle(release);
    // The failed write logged only a warning and left the earlier text in place.
    EXPECT_EQ(clipboard_text(), L"before");
}

TEST(ImeControl, AnswerOfTheWindowComesBack) {
    std::atomic<HWND> target{nullptr};
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread owner([&] {
        const auto proc = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
            // Encodes both arguments in the reply, so 7 and 42 come back as 7042, proving each
            // argument arrived. The lambda has no captures, so it converts to a window procedure.
            if (message == WM_IME_CONTROL) return static_cast<LRESULT>(wparam * 1000 + lparam);
            return DefWindowProcW(hwnd, message, wparam, lparam);
        };
        target = winhelpers::create_hidden_window(L"TallowixImeControlTest", proc, 0, HWND_MESSAGE);
        // A message sent from another thread is delivered only while this thread pumps messages.
        // The loop pumps until `done` is signalled, and the signal comes only after the reply.
        while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
            tests::pump_pending();
        DestroyWindow(target);
    });
    ASSERT_TRUE(tests::pump_until([&] { return target.load() != nullptr; }));
    const auto reply = winhelpers::send_ime_control(target, 7, 42);
    SetEvent(done);
    owner.join();
    CloseHandle(done);
    EXPECT_TRUE(reply.sent);
    EXPECT_EQ(reply.result, 7042);

    // A value that names no window comes back with sent false.
    const auto lost = winhelpers::send_ime_control(reinterpret_cast<HWND>(0x7ff0001), 1, 2);
    EXPECT_FALSE(lost.sent);
}

// A pointer another program made up is read only where every byte lies in
// committed, readable memory of this process; otherwise nothing is copied.
TEST(ReadUntrusted, OnlyCommittedReadableBytesAreCopied) {
    // The five pages are laid out as: 0 read/write, 1 no access, 2 read-only and guarded, 3
    // read/write, 4 reserved only.
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    // Pages: readable, without access, guarded, readable, reserved only.
    auto* pages = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 5 * page, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(pages, nullptr);
    ASSERT_NE(VirtualAlloc(pages, 4 * page, MEM_COMMIT, PAGE_READWRITE), nullptr);
    std::memset(pages, 0x5A, 4 * page);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));
    ASSERT_TRUE(VirtualProtect(pages + 2 * page, page, PAGE_READONLY | PAGE_GUARD, &old));
    static const char constant[8] = "const";
    struct Case {
        const char* what;
        const void* address;
        bool read;
    };
    // For example, pages + page - 8 reads 8 bytes that end exactly at the page boundary, so the
    // read succeeds. pages + page - 4 runs 4 bytes into the no-access page, so nothing is copied.
    // UINTPTR_MAX - 3 plus 8 bytes wraps past zero.
    const Case cases[] = {
        {"readable", pages + page - 8, true},
        {"constant data", constant, true},
        {"reaching into a page without access", pages + page - 4, false},
        {"without access", pages + page, false},
        {"guarded", pages + 2 * page + 8, false},
        {"reaching into a reserved page", pages + 4 * page - 4, false},
        {"reserved only", pages + 4 * page, false},
        {"never mapped", reinterpret_cast<const void*>(0x10), false},
        {"null", nullptr, false},
        {"wrapping around", reinterpret_cast<const void*>(UINTPTR_MAX - 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint8_t out[8];
        // The buffer is filled with 0xEE so a refused read can be shown to have left all 8 bytes
        // untouched.
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(winhelpers::read_untrusted(c.address, out, sizeof out), c.read);
        if (c.read) {
            EXPECT_EQ(std::memcmp(out, c.address, sizeof out), 0);
        } else {
            EXPECT_EQ(std::count(std::begin(out), std::end(out), std::uint8_t{0xEE}), 8);
        }
    }
    // The guard is still there: nothing touched the guarded page.
    MEMORY_BASIC_INFORMATION region{};
    ASSERT_NE(VirtualQuery(pages + 2 * page, &region, sizeof region), 0u);
    // The system clears PAGE_GUARD on the first access to a guarded page, so a guard that is still
    // set proves no byte there was read.
    EXPECT_NE(region.Protect & PAGE_GUARD, 0u);
    VirtualFree(pages, 0, MEM_RELEASE);
}

// A window the system fails to finish is taken down inside CreateWindowExW:
// the thread's destruction watch runs then, and the caller must still read
// the failure's own error afterwards, not the 0 that any use of a
// thread-local value leaves.
TEST(DestructionWatch, AWindowThatFailsInItsCreationKeepsItsError) {
    // A fresh thread keeps the destruction watch installed here away from the other tests'
    // threads.
    tests::run_on_new_thread([] {
        winhelpers::watch_destructions();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TallowixRefusedByTheSystem";
        ASSERT_TRUE(RegisterClassW(&wc));
        // Refuses one window of this class with ERROR_NOT_ENOUGH_QUOTA, as the refused() count and
        // the error check below expect.
        const tests::RefusedWindows refused(wc.lpszClassName, 1, ERROR_NOT_ENOUGH_QUOTA);
        // Starts from 0, so an error that the watch overwrites or never sets fails the check below
        // instead of passing by chance.
        SetLastError(0);
        const HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                            wc.hInstance, nullptr);
        // The error is read right after the call, before any other API call can replace it.
        const DWORD error = GetLastError();
        EXPECT_EQ(window, nullptr);
        EXPECT_EQ(refused.refused(), 1);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
        UnregisterClassW(wc.lpszClassName, wc.hInstance);
    });
}

}  // namespace
