/*
 * Tests the keyboard-layout helpers against real registry values and real windows. A per-process
 * scratch key under HKCU holds the values and fake layout subkeys the readers are pointed at. A
 * string resource found in shell32.dll gives an indirect display name something real to resolve. A
 * helper process supplies a foreign window for checking whose thread's layout is reported.
 */
#include "shell/runtime/keyboard.h"

#include <windows.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "support/desktop_lock.h"
#include "support/helper_process.h"
#include "support/message_loop.h"

namespace {

// A scratch key under HKCU, removed with everything in it.
class ScratchKey {
public:
    // The process id in the path keeps test processes running side by side from sharing one key.
    ScratchKey() {
        path_ = tlx::to_wide(fmt::format("Software\\TallowixTests\\keyboard-{}", GetCurrentProcessId()));
        RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key_, nullptr);
    }
    // RegDeleteTreeW removes the key together with every subkey a test wrote under it.
    ~ScratchKey() {
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    }
    HKEY key() const { return key_; }

    // An empty subkey passes null, so the value lands on key itself. The byte count includes the
    // terminating null: "US" is stored as (2 + 1) * 2 = 6 bytes.
    static void set_text(HKEY key, const std::wstring& subkey, const std::wstring& name,
                         const std::wstring& value) {
        RegSetKeyValueW(key, subkey.empty() ? nullptr : subkey.c_str(), name.c_str(), REG_SZ,
                        value.c_str(), DWORD((value.size() + 1) * sizeof(wchar_t)));
    }

private:
    std::wstring path_;
    HKEY key_ = nullptr;
};

// Checks the limits of read_layout_value. 511 characters come back whole, while 512 give nullopt,
// as do a REG_DWORD and an absent name. An empty string is a value, not an absence. Wide text
// comes back UTF-8 encoded.
TEST(KeyboardLayouts, ReadsTextValuesUpTo511Characters) {
    ScratchKey scratch;
    ASSERT_NE(scratch.key(), nullptr);
    ScratchKey::set_text(scratch.key(), L"", L"short", L"US");
    ScratchKey::set_text(scratch.key(), L"", L"empty", L"");
    ScratchKey::set_text(scratch.key(), L"", L"unicode", L"Fran\x00E7" L"ais");
    ScratchKey::set_text(scratch.key(), L"", L"longest", std::wstring(511, L'x'));
    ScratchKey::set_text(scratch.key(), L"", L"too long", std::wstring(512, L'x'));
    const DWORD number = 1;
    RegSetKeyValueW(scratch.key(), nullptr, L"number", REG_DWORD, &number, sizeof number);

    struct Case {
        const char* name;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"short", "US"},
        {"empty", ""},
        {"unicode", "Fran\xC3\xA7" "ais"},
        {"longest", std::string(511, 'x')},
        {"too long", std::nullopt},
        {"number", std::nullopt},
        {"missing", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyboard::read_layout_value(scratch.key(), c.name), c.expected) << c.name;
}

// A string resource of a system library, found by looking, with its text.
std::pair<int, std::string> some_string_resource(const wchar_t* library) {
    // Loading as a data file maps the resources without running the library's code. Ids are probed
    // upward and the first text of at least 3 characters ends the loop. An id of 0 means nothing
    // was found below 40000 or the library did not load.
    HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    std::pair<int, std::string> found{0, {}};
    for (int id = 1; module && id < 40000 && found.first == 0; ++id) {
        wchar_t buffer[512];
        const int length = LoadStringW(module, id, buffer, 512);
        // The length is the count LoadStringW copied, at most the buffer's size, so the view does
        // not depend on a terminator.
        if (length >= 3) found = {id, tlx::to_utf8(std::wstring_view(buffer, length))};
    }
    if (module) FreeLibrary(module);
    return found;
}

// Each subkey takes one fallback. For 0407 the resolvable indirect Display Name wins over Layout
// Text. 0409 has only Layout Text. For 040C the indirect name cannot load, so Layout Text is used.
// 0410 has neither value, so it yields nullopt, like an id with no subkey.
TEST(KeyboardLayouts, DisplayNamePrefersTheResolvedIndirectString) {
    const auto [resource, text] = some_string_resource(L"shell32.dll");
    ASSERT_NE(resource, 0) << "no string resource to point at";

    ScratchKey scratch;
    const HKEY layouts = scratch.key();
    const std::wstring indirect =
        tlx::to_wide(fmt::format("@shell32.dll,-{}", resource));
    ScratchKey::set_text(layouts, L"00000407", L"Layout Display Name", indirect);
    ScratchKey::set_text(layouts, L"00000407", L"Layout Text", L"German");
    ScratchKey::set_text(layouts, L"00000409", L"Layout Text", L"US");
    ScratchKey::set_text(layouts, L"0000040C", L"Layout Display Name", L"@no-such-library.dll,-1");
    ScratchKey::set_text(layouts, L"0000040C", L"Layout Text", L"French");
    ScratchKey::set_text(layouts, L"00000410", L"Other", L"x");

    struct Case {
        const char* id;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"00000407", text},
        {"00000409", "US"},
        {"0000040C", "French"},
        {"00000410", std::nullopt},
        {"DEADBEEF", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyboard::layout_display_name_in(layouts, c.id), c.expected) << c.id;
    EXPECT_EQ(keyboard::layout_display_name("not a layout"), std::nullopt);
}

// Foreground changes take effect asynchronously. This pumps messages for up to 20 seconds until
// the window really is in front, and returns false if it never gets there.
bool bring_to_front(HWND window) {
    SetForegroundWindow(window);
    return tests::pump_until([&] { return GetForegroundWindow() == window; }, 20000);
}

// Which thread's layout is answered, for real windows of this and another
// process. (Wine answers every thread with the calling thread's layout, so the
// choice is checked through the thread it picks.)
TEST(KeyboardLayouts, TypingLayoutFollowsTheLastForeignWindowWhileWeAreInFront) {
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);
    // A fresh thread owns the window created here, so its id can be compared with what
    // layout_thread answers.
    tests::run_on_new_thread([] {
        auto started = tests::HelperProcess::start("window_owner", {"--title", "Foreign window"});
        ASSERT_TRUE(started.ok()) << started.error().message;
        auto& helper = started.value();
        const HWND foreign = helper.window("hwnd");
        const DWORD foreign_thread = GetWindowThreadProcessId(foreign, nullptr);

        HWND own = CreateWindowExW(0, L"STATIC", L"Own window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50,
                                   50, 300, 200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(own, nullptr);
        const DWORD own_thread = GetCurrentThreadId();

        // Another program in front: its thread.
        ASSERT_TRUE(bring_to_front(foreign));
        EXPECT_EQ(keyboard::layout_thread(), foreign_thread);

        // We are in front: the last foreign window stands in.
        ASSERT_TRUE(bring_to_front(own));
        keyboard::set_last_foreign_window(foreign);
        EXPECT_EQ(keyboard::layout_thread(), foreign_thread);
        EXPECT_EQ(keyboard::foreground_keyboard_layout(), GetKeyboardLayout(foreign_thread));

        // Once it is gone, the focus of the foreground thread decides.
        PostMessageW(foreign, WM_CLOSE, 0, 0);
        EXPECT_EQ(helper.wait_exit(), 0u);
        ASSERT_FALSE(IsWindow(foreign));
        // Closing the front window hands the foreground to whichever window is
        // next, possibly another test program's: take it back first.
        ASSERT_TRUE(bring_to_front(own));
        // Once the foreign window is destroyed, our own thread is answered even while its stale
        // handle is still registered. Clearing the handle changes nothing.
        EXPECT_EQ(keyboard::layout_thread(), own_thread);
        keyboard::set_last_foreign_window(nullptr);
        EXPECT_EQ(keyboard::layout_thread(), own_thread);
        DestroyWindow(own);
    });
}

}  // namespace
