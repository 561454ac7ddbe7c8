// The window-search shortcut: the registration follows the setting under
// the two ids in turn, the old shortcut released only after the new one is
// had; a shortcut another thread holds keeps the old one working, shows the
// warning box and puts the setting back; the shortcut's window opens the
// search for its own ids only.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app/core/app_records.h"
#include "app/presentation/message_box.h"
#include "app/search/search_hotkey.h"
#include "base/text.h"
#include "settings/store.h"
#include "support/desktop_lock.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "../../shell/settings_scope.h"

namespace {

using zq_settings::SearchWindowsShortcut;

// Writes one field through a SettingsEdit; after each change the tests pump pending messages
// before they check what the hotkey code did with it.
void set_setting(SearchWindowsShortcut value) {
    zq_settings::SettingsEdit e;
    e.set_search_windows_hotkey(value);
    zq_settings::update(std::move(e));
}

// Reads the stored value back, so the refusal test can see that the setting was put back.
SearchWindowsShortcut setting() {
    return zq_settings::with([](const zq_settings::Settings& s) { return s.search_windows_hotkey; });
}

// A thread of the test that holds a shortcut, as another program would.
class HeldShortcut {
public:
    // Registers the shortcut with no window on a thread of its own, so the code under test finds
    // it taken by someone else; the constructor waits until held() is known.
    HeldShortcut(unsigned modifiers, unsigned key) {
        thread_ = std::thread([this, modifiers, key] {
            MSG msg;
            // The PM_NOREMOVE peek creates the thread's message queue before its id is published,
            // so the WM_QUIT that the destructor posts reaches the loop.
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
            thread_id_ = GetCurrentThreadId();
            held_ = RegisterHotKey(nullptr, 1, modifiers, key) != FALSE;
            // Set after thread_id_ and held_, so once the constructor's wait ends both are known.
            ready_ = true;
            // Keeps the thread, and with it the registration, alive until WM_QUIT makes
            // GetMessageW return 0.
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            }
            UnregisterHotKey(nullptr, 1);
        });
        EXPECT_TRUE(tests::wait_until([this] { return ready_.load(); }, 60000, 1)) << "the holding thread's start";
    }
    // WM_QUIT ends the loop, the thread releases the shortcut, and join waits for that, so the
    // combination is free once the object is gone.
    ~HeldShortcut() {
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    bool held() const { return held_; }

private:
    std::thread thread_;
    std::atomic<DWORD> thread_id_{0};
    std::atomic<bool> ready_{false};
    std::atomic<bool> held_{false};
};

// Whether another thread could take the shortcut now.
bool free_to_take(unsigned modifiers, unsigned key) {
    // A fresh thread tries the combination under id 2 and gives it straight back; RegisterHotKey
    // fails while another thread holds it, so true means nobody holds it now.
    bool taken = false;
    std::thread([&] {
        taken = RegisterHotKey(nullptr, 2, modifiers, key) != FALSE;
        if (taken) UnregisterHotKey(nullptr, 2);
    }).join();
    return taken;
}

class SearchHotkey : public testing::Test {
protected:
    void SetUp() override {
        search_window::HotkeySystem system;
        // The hooks log each call as "register <id> <key>" or "unregister <id>" and still call the
        // real API, so registrations take effect and free_to_take can see them.
        system.register_hotkey = [this](HWND window, int id, unsigned modifiers, unsigned key) {
            calls.push_back("register " + std::to_string(id) + " " + std::to_string(key));
            return RegisterHotKey(window, id, modifiers, key) != FALSE;
        };
        system.unregister_hotkey = [this](HWND window, int id) {
            calls.push_back("unregister " + std::to_string(id));
            UnregisterHotKey(window, id);
        };
        // Records the services instead of opening the search, so each WM_HOTKEY that opens it can
        // be counted.
        system.show_search = [this](const std::shared_ptr<AppServices>& s) { shown.push_back(s); };
        search_window::set_hotkey_system_for_thread(std::move(system));
        message_box::set_presenter([this](HWND, const std::wstring& text, const std::wstring& caption, std::uint32_t flags) {
            // Masking with 0xF0 keeps only the icon bits of the flags, so a box is compared by
            // caption, text and icon; returning IDOK answers it at once.
            boxes.push_back(tlx::to_utf8(caption) + "|" + tlx::to_utf8(text) + "|" + std::to_string(flags & 0xF0));
            return IDOK;
        });
        services = std::make_shared<AppServices>();
    }
    void TearDown() override {
        // The shortcut is released while the recording hooks are still in place; only then are the
        // hooks cleared and the queued messages drained.
        search_window::remove_hotkey();
        search_window::set_hotkey_system_for_thread({});
        message_box::set_presenter(nullptr);
        tests::pump_pending();
    }

    // A shortcut's press sends a key with SendInput before the search shows.
    tests::DesktopLock input{tests::DesktopLock::foreground_and_input};
    tests::SettingsScope settings;
    std::shared_ptr<AppServices> services;
    std::vector<std::string> calls;
    std::vector<std::string> boxes;
    std::vector<std::shared_ptr<AppServices>> shown;
};

TEST_F(SearchHotkey, TheNewShortcutIsRegisteredBeforeTheOldIsReleasedUnderTheOtherId) {
    set_setting(SearchWindowsShortcut::WinAltSpace);
    tests::LogCapture log;
    search_window::install_hotkey(services);
    ASSERT_TRUE(search_window::hotkey_window());
    // Installing registers once and releases nothing; the second number in each entry is the key
    // code passed to RegisterHotKey.
    EXPECT_EQ(calls, (std::vector<std::string>{"register 21335 32"}));
    calls.clear();

    set_setting(SearchWindowsShortcut::CtrlAltSpace);
    tests::pump_pending();
    // Each change registers under the id not in use and only then releases the old one, so the two
    // ids take turns and a shortcut is held at every moment.
    EXPECT_EQ(calls, (std::vector<std::string>{"register 21336 32", "unregister 21335"}));
    calls.clear();
    set_setting(SearchWindowsShortcut::CtrlAltW);
    tests::pump_pending();
    EXPECT_EQ(calls, (std::vector<std::string>{"register 21335 87", "unregister 21336"}));
    const auto texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "SearchWindow: Shortcut Ctrl+Alt+Space registered"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "SearchWindow: Shortcut Ctrl+Alt+W registered"), texts.end());

    // None releases it; the window stays and a later choice registers again.
    calls.clear();
    set_setting(SearchWindowsShortcut::None);
    tests::pump_pending();
    EXPECT_EQ(calls, (std::vector<std::string>{"unregister 21335"}));
    // registered reads -1 when nothing is held and 2 while Ctrl+Alt+Space is held, in this test
    // and the ones after it.
    EXPECT_EQ(search_window::installed_hotkey()->registered, -1);
    EXPECT_TRUE(IsWindow(search_window::hotkey_window()));
    set_setting(SearchWindowsShortcut::CtrlAltSpace);
    tests::pump_pending();
    EXPECT_EQ(search_window::installed_hotkey()->registered, 2);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SearchHotkey, AShortcutHeldElsewhereKeepsTheOldOneShowsTheBoxAndPutsTheSettingBack) {
    // Ctrl+Alt+W is taken by another thread before the search registers anything.
    const HeldShortcut other(MOD_CONTROL | MOD_ALT, 'W');
    ASSERT_TRUE(other.held());
    // Skipped where the same combination can be registered twice, because then no change would be
    // refused.
    if (free_to_take(MOD_CONTROL | MOD_ALT, 'W'))
        GTEST_SKIP() << "this system lets a second thread register a shortcut another thread holds";
    set_setting(SearchWindowsShortcut::CtrlAltSpace);
    tests::LogCapture log;
    search_window::install_hotkey(services);
    EXPECT_EQ(search_window::installed_hotkey()->registered, 2);
    EXPECT_FALSE(free_to_take(MOD_CONTROL | MOD_ALT, VK_SPACE));

    set_setting(SearchWindowsShortcut::CtrlAltW);
    tests::pump_pending();
    // One pump handles the user's change and the other handles the change that puts the setting
    // back, so the last check can show that the second change opens no box.
    tests::pump_pending();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Search Windows|Ctrl+Alt+W is already used by another program. Choose another shortcut for searching "
              "windows.|" + std::to_string(MB_ICONWARNING));
    EXPECT_EQ(setting(), SearchWindowsShortcut::CtrlAltSpace);
    EXPECT_EQ(search_window::installed_hotkey()->registered, 2);
    // The refused change released nothing, so Ctrl+Alt+Space is still held and still opens the
    // search.
    EXPECT_FALSE(free_to_take(MOD_CONTROL | MOD_ALT, VK_SPACE)) << "Ctrl+Alt+Space still works";
    const auto texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "SearchWindow: Ctrl+Alt+W is in use by another program"),
              texts.end());
    EXPECT_EQ(boxes.size(), 1u) << "putting the setting back shows nothing more";
}

TEST_F(SearchHotkey, AtStartUpATakenShortcutOnlyLogs) {
    const HeldShortcut other(MOD_CONTROL | MOD_ALT, 'W');
    ASSERT_TRUE(other.held());
    if (free_to_take(MOD_CONTROL | MOD_ALT, 'W'))
        GTEST_SKIP() << "this system lets a second thread register a shortcut another thread holds";
    set_setting(SearchWindowsShortcut::CtrlAltW);
    // At install a taken shortcut is only logged: no box is shown, the setting keeps its value and
    // nothing is registered.
    search_window::install_hotkey(services);
    tests::pump_pending();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(setting(), SearchWindowsShortcut::CtrlAltW);
    EXPECT_EQ(search_window::installed_hotkey()->registered, -1);
}

TEST_F(SearchHotkey, OnlyItsOwnIdsOpenTheSearch) {
    set_setting(SearchWindowsShortcut::CtrlAltSpace);
    search_window::install_hotkey(services);
    const HWND window = search_window::hotkey_window();
    // 999 is neither of the window's ids, so nothing opens; both ids open the search, whichever
    // one is registered at the time.
    SendMessageW(window, WM_HOTKEY, 999, 0);
    EXPECT_TRUE(shown.empty());
    SendMessageW(window, WM_HOTKEY, search_window::hotkey_id_a, 0);
    SendMessageW(window, WM_HOTKEY, search_window::hotkey_id_b, 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], services);

    // After shutdown the ids are free again.
    search_window::remove_hotkey();
    // remove_hotkey destroys the shortcut window and releases the registration, so another thread
    // can take Ctrl+Alt+Space again.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(free_to_take(MOD_CONTROL | MOD_ALT, VK_SPACE));
}

}  // namespace
