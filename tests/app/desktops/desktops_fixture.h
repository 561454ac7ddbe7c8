#pragma once
// What the virtual-desktop tests share: a settings store and a data folder
// of their own, a tasks service that lists the test's windows (top-level
// windows of this thread, so hiding and showing them is immediate), a clock
// the test moves, and the program's ShowWindowAsync with a note of what the
// journal said at each hide, refusing for chosen windows, as an elevated
// program's window refuses a program that is not.

#include <windows.h>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/desktops/journal.h"
#include "app/desktops/virtual_desktops.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/settings_scope.h"
#include "shell/tasks/tasks.h"
#include "support/desktop_lock.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace desktops_tests {

using virtual_desktops::VirtualDesktops;

inline void register_class(const wchar_t* name) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name;
    RegisterClassW(&wc);
}

// A top-level window of this thread, destroyed with the object.
class OwnWindow {
public:
    OwnWindow(const wchar_t* class_name, const wchar_t* title, bool visible = true, DWORD ex_style = 0,
              HWND owner = nullptr) {
        register_class(class_name);
        hwnd_ = CreateWindowExW(ex_style, class_name, title, WS_OVERLAPPEDWINDOW, -3000, -3000, 200, 100, owner,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        if (visible) ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    }
    ~OwnWindow() {
        if (hwnd_) DestroyWindow(hwnd_);
    }
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;
    HWND hwnd() const { return hwnd_; }
    bool visible() const { return IsWindowVisible(hwnd_) != FALSE; }

private:
    HWND hwnd_ = nullptr;
};

class DesktopsTest : public testing::Test {
protected:
    void SetUp() override {
        virtual_desktops::set_journal_writes_fail(false);
        tasks = TasksService::create();
    }
    void TearDown() override {
        desktops.reset();
        virtual_desktops::set_journal_writes_fail(false);
    }

    static void set_settings(bool enabled, std::int32_t count, std::vector<std::string> rules = {},
                             bool remember = true) {
        zq_settings::SettingsEdit edit;
        edit.set_enable_virtual_desktops(enabled);
        edit.set_virtual_desktop_count(count);
        edit.set_desktop_rules(std::move(rules));
        edit.set_remember_desktop_layout(remember);
        zq_settings::update(std::move(edit));
    }

    // Lists the window with the tasks service (as the shell hook would).
    void list(HWND window) { tasks->add_window(window, ApplicationWindowState::Inactive, false); }

    VirtualDesktops::Options options() {
        VirtualDesktops::Options o;
        o.data_folder = dir.path();
        o.ticks = [this] { return clock; };
        // Each test program is its window class, lower-cased.
        o.program_key = [](ApplicationWindow& window) -> std::optional<std::string> {
            std::string key = window.class_name();
            std::transform(key.begin(), key.end(), key.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
            return key;
        };
        o.show_async = [this](HWND window, int command) {
            if (command == SW_HIDE) {
                const auto entries = virtual_desktops::read_journal(dir.path());
                journalled_at_hide.push_back(
                    std::any_of(entries.begin(), entries.end(), [window](const virtual_desktops::JournalEntry& e) {
                        return e.window == virtual_desktops::handle_value(window);
                    }));
            }
            if (refuse.contains(window)) return false;
            return virtual_desktops::show_window_async(window, command);
        };
        return o;
    }
    void create() { desktops = VirtualDesktops::create(tasks, options()); }

    std::vector<virtual_desktops::JournalEntry> journal() const { return virtual_desktops::read_journal(dir.path()); }
    bool journal_exists() const { return tests::file_exists(virtual_desktops::journal_path(dir.path())); }
    std::vector<std::uint64_t> journalled_windows() const {
        std::vector<std::uint64_t> found;
        for (const auto& entry : journal()) found.push_back(entry.window);
        std::sort(found.begin(), found.end());
        return found;
    }
    static std::vector<std::uint64_t> handles(std::initializer_list<HWND> windows) {
        std::vector<std::uint64_t> found;
        for (const HWND window : windows) found.push_back(virtual_desktops::handle_value(window));
        std::sort(found.begin(), found.end());
        return found;
    }
    // Runs the refresh once a little later, as its timer would.
    void refresh_after(std::uint32_t milliseconds) {
        clock += milliseconds;
        desktops->refresh();
    }

    tests::DesktopLocks locks{tests::DesktopLock::tasks_service, tests::DesktopLock::foreground_and_input};
    tests::SettingsScope settings_scope;
    tests::TempDir dir;
    std::shared_ptr<TasksService> tasks;
    std::shared_ptr<VirtualDesktops> desktops;
    std::uint32_t clock = 100000;
    std::vector<bool> journalled_at_hide;
    std::set<HWND> refuse;
};

}  // namespace desktops_tests
