#pragma once
// Shared pieces of the tray tests: owner windows, Windows-format notify-icon
// messages, property-change logs and the fake Explorer.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "shell/tray/tray.h"
#include "shell/runtime/winhelpers.h"
#include <gtest/gtest.h>

#include "helpers/fake_explorer.h"
#include "helpers/tray_client.h"
#include "support/desktop_lock.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"

namespace tray_tests {

// A clock the tests move by hand (tray::set_clock_for_thread(&test_clock)).
inline tray::TimePoint test_time{};
inline tray::TimePoint test_clock() {
    return test_time;
}

// Explorer's tick count as the tests set it
// (explorer::set_tick_source_for_thread(&test_ticks)).
inline std::uint32_t ticks = 50000;
inline std::uint32_t test_ticks() {
    return ticks;
}

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A window of this thread that can own icons.
class OwnerWindow {
public:
    OwnerWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TallowixTrayTestOwner";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                wc.hInstance, nullptr);
    }
    ~OwnerWindow() { destroy(); }
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;
    HWND hwnd() const { return hwnd_; }
    void destroy() {
        if (hwnd_) DestroyWindow(hwnd_);
        hwnd_ = nullptr;
    }

private:
    HWND hwnd_ = nullptr;
};

inline std::uint32_t handle32(const void* handle) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// The fields of one notify-icon message, written in Windows' 964-byte layout.
struct Message {
    std::uint32_t code = tray::nim_add;
    std::uint32_t owner = 0;
    std::uint32_t uid = 0;
    std::uint32_t flags = 0;
    std::uint32_t callback = 0;
    std::uint32_t icon = 0;
    std::u16string tip;
    std::uint32_t state = 0;
    std::uint32_t state_mask = 0;
    std::u16string info;
    std::uint32_t timeout_or_version = 0;
    std::u16string info_title;
    std::uint32_t info_flags = 0;
    tray::Guid guid;
    std::uint32_t balloon_icon = 0;

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> b(tray::notify_message_size, 0);
        auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
        auto text = [&](std::size_t at, const std::u16string& s, std::size_t units) {
            std::memcpy(b.data() + at, s.data(), std::min(s.size(), units) * 2);
        };
        put(0, 0x34753423);
        put(4, code);
        put(8, 956);
        put(12, owner);
        put(16, uid);
        put(20, flags);
        put(24, callback);
        put(28, icon);
        text(32, tip, 128);
        put(288, state);
        put(292, state_mask);
        text(296, info, 256);
        put(808, timeout_or_version);
        text(812, info_title, 64);
        put(940, info_flags);
        put(944, guid.data1);
        std::memcpy(b.data() + 948, &guid.data2, 2);
        std::memcpy(b.data() + 950, &guid.data3, 2);
        std::memcpy(b.data() + 952, guid.data4.data(), 8);
        put(960, balloon_icon);
        return b;
    }

    tray::NotifyIconData parsed() const {
        const auto all = bytes();
        std::array<std::uint8_t, tray::notify_data_size> data;
        std::memcpy(data.data(), all.data() + 8, data.size());
        return tray::parse_notify_icon_data(data);
    }
};

// The message a tray client window sends for one of its icons: a tip and
// the client's first callback message.
inline Message client_icon(HWND owner, std::uint32_t code, std::uint32_t uid, std::u16string tip) {
    Message m;
    m.code = code;
    m.owner = handle32(owner);
    m.uid = uid;
    m.flags = tray::nif_tip | tray::nif_message;
    m.callback = tray_client::first_callback;
    m.tip = std::move(tip);
    return m;
}

// Applies a message to the area directly.
inline bool apply_message(NotificationArea& area, const Message& m) {
    return area.handle_notify_icon_message(m.code, m.parsed());
}

// Records the property names an icon raises while it lives.
struct PropertyLog {
    explicit PropertyLog(std::shared_ptr<NotifyIcon> watched) : icon(std::move(watched)) {
        token = icon->subscribe([this](const std::string& name) { names.push_back(name); });
    }
    ~PropertyLog() { icon->unsubscribe(token); }
    PropertyLog(const PropertyLog&) = delete;
    PropertyLog& operator=(const PropertyLog&) = delete;

    std::shared_ptr<NotifyIcon> icon;
    std::uint64_t token = 0;
    std::vector<std::string> names;
};

// The fake Explorer, copied into a folder of the test's own as explorer.exe
// (or started under its own name) so that its process image is Explorer's.
inline tlx::Result<tests::HelperProcess> start_fake_explorer(const tests::TempDir& folder,
                                                             const std::vector<std::string>& args = {},
                                                             bool as_explorer = true) {
    const std::string built = paths::join(tests::test_program_folder(), "fake_explorer.exe");
    if (!as_explorer) return tests::HelperProcess::start_program(built, args);
    const std::string copy = folder.file("explorer.exe");
    if (auto copied = files::copy_replacing(built, copy); !copied) return copied.error();
    auto started = tests::HelperProcess::start_program(copy, args);
    if (!started) return tlx::fail(started.error().message + " (error " + std::to_string(started.error().code) + ")");
    return started;
}

// Whether the window belongs to Wine's own explorer.exe (not to a fake one,
// whose image lies in a test folder).
inline bool is_wine_explorer_window(HWND window) {
    DWORD pid = 0;
    if (!window || !GetWindowThreadProcessId(window, &pid) || pid == GetCurrentProcessId()) return false;
    return tlx::ascii_lower(winhelpers::process_image_path(pid)) == "c:\\windows\\system32\\explorer.exe";
}

// Wine's own explorer.exe keeps a hidden "Shell_TrayWnd" of its own. While
// this lives that window carries a title, so the lookups of Explorer's
// taskbar (class "Shell_TrayWnd", empty title) find the fake Explorer only.
class WineTrayAside {
public:
    WineTrayAside() {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, L"Shell_TrayWnd", L"")))
            if (is_wine_explorer_window(window)) windows_.push_back(window);
        for (HWND w : windows_) SetWindowTextW(w, L"Wine's own tray");
    }
    ~WineTrayAside() {
        for (HWND w : windows_) SetWindowTextW(w, L"");
    }
    WineTrayAside(const WineTrayAside&) = delete;
    WineTrayAside& operator=(const WineTrayAside&) = delete;

    // Moves Wine's tray windows below every other window.
    void push_down() const {
        for (HWND w : windows_) SetWindowPos(w, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }

private:
    std::vector<HWND> windows_;
};

// A request to the tray_client helper (tray_client.h), answered while the
// calling thread serves the tray; -100 when the client does not answer.
inline LRESULT client_request(HWND client, std::uint32_t op, std::uint32_t kind = 0,
                              const std::vector<std::uint8_t>& bytes = {}) {
    std::vector<std::uint8_t> payload(8 + bytes.size());
    std::memcpy(payload.data(), &op, 4);
    std::memcpy(payload.data() + 4, &kind, 4);
    if (!bytes.empty()) std::memcpy(payload.data() + 8, bytes.data(), bytes.size());
    COPYDATASTRUCT copy{tray_client::request_kind, static_cast<DWORD>(payload.size()), payload.data()};
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(client, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 60000, &answer))
        return -100;
    return static_cast<LRESULT>(answer);
}

// The bytes of a tray_client::send_large_copy_data request: a message of
// `size` bytes that starts with `payload`, sent to `target` (null: the tray
// window) with a limit of `limit_ms`.
inline std::vector<std::uint8_t> large_copy_data(HWND target, std::uint32_t size, std::uint32_t limit_ms,
                                                 const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> b(16);
    const auto target64 = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(target));
    std::memcpy(b.data(), &target64, 8);
    std::memcpy(b.data() + 8, &size, 4);
    std::memcpy(b.data() + 12, &limit_ms, 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// A test's fake Explorer: the test owns the session's taskbar windows and
// the input while this lives (Wine's own tray set aside); `start` starts the
// fake Explorer.
class FakeExplorerSession {
public:
    // False, with the failure added to the test, when it does not start.
    bool start(const std::vector<std::string>& args = {}) {
        auto started = start_fake_explorer(folder_, args);
        if (!started) {
            ADD_FAILURE() << started.error().message;
            return false;
        }
        fake_.emplace(std::move(started).value());
        tray_ = fake_->window("tray");
        secondary_ = fake_->window("secondary");
        return true;
    }
    HWND tray() const { return tray_; }
    HWND secondary() const { return secondary_; }
    // The fake Explorer last started.
    tests::HelperProcess& process() { return *fake_; }
    // The test's folder the fake Explorer is copied into.
    const tests::TempDir& folder() const { return folder_; }
    const WineTrayAside& wine_tray() const { return wine_tray_; }

private:
    // Its tray window is a visible topmost window along the bottom edge,
    // where other tests click their bars.
    tests::DesktopLocks locks_{tests::DesktopLock::taskbar_windows, tests::DesktopLock::foreground_and_input};
    WineTrayAside wine_tray_;
    tests::TempDir folder_;
    std::optional<tests::HelperProcess> fake_;
    HWND tray_ = nullptr;
    HWND secondary_ = nullptr;
};

// The fake Explorer stops answering while this lives (it sleeps until woken
// by the destructor, or for a minute at most).
class ExplorerAsleep {
public:
    explicit ExplorerAsleep(const tests::HelperProcess& fake)
        : asleep_(OpenEventW(SYNCHRONIZE, FALSE, fake_explorer::asleep_event(fake.pid()).c_str())),
          wake_(OpenEventW(EVENT_MODIFY_STATE, FALSE, fake_explorer::wake_event(fake.pid()).c_str())),
          window_(fake.window("tray")) {
        if (!asleep_ || !wake_) return;
        PostMessageW(window_, fake_explorer::sleep, 0, 0);
        sleeping_ = WaitForSingleObject(asleep_, 60000) == WAIT_OBJECT_0;
    }
    // Wakes it and waits until it takes messages again: until then the
    // system still counts it as hung, and sends that give up on hung
    // windows would fail at once.
    ~ExplorerAsleep() {
        if (wake_) {
            SetEvent(wake_);
            CloseHandle(wake_);
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &ignored);
        }
        if (asleep_) CloseHandle(asleep_);
    }
    ExplorerAsleep(const ExplorerAsleep&) = delete;
    ExplorerAsleep& operator=(const ExplorerAsleep&) = delete;
    // Whether it fell asleep.
    bool sleeping() const { return sleeping_; }

private:
    HANDLE asleep_ = nullptr;
    HANDLE wake_ = nullptr;
    HWND window_ = nullptr;
    bool sleeping_ = false;
};

// A window's 32-bit handle as Windows also accepts it: its low word with
// 0xFFFF above, so that bit 31 is set.
inline std::uint32_t high_handle32(const void* handle) {
    return handle32(handle) | 0xFFFF0000u;
}

}  // namespace tray_tests
