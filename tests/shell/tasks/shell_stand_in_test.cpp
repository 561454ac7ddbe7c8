#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/task_windows_protocol.h"
#include "shell/tasks/tasks.h"
#include "support/desktop_lock.h"
#include "support/helper_process.h"
#include "support/message_loop.h"
#include "tasks_test_support.h"

// Under Wine no shell hook reaches a tasks service: the shell stand-in
// watches the desktop and sends the service what Windows' shell would.

namespace {

TEST(ShellStandIn, TellsTheTasksServiceOfWindowsAsTheShellHookDoes) {
    tests::DesktopLock shell(tests::DesktopLock::taskbar_windows);
    tests::DesktopLock lock(tests::DesktopLock::tasks_service);
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);
    tests::run_on_new_thread([] {
        auto service = TasksService::create();
        service->start();
        ASSERT_TRUE(service->started());
        auto stand_in = tests::HelperProcess::start("shell_stand_in", {"--watch"});
        ASSERT_TRUE(stand_in.ok()) << stand_in.error().message;

        auto helper = tests::TaskWindows::start(
            {"name=alpha;title=Alpha;offscreen", "name=beta;title=Beta;offscreen", "name=gamma;title=Gamma;offscreen",
             "name=tool;ex=0x80;offscreen", "name=owned;owner=alpha;offscreen"});
        ASSERT_TRUE(helper);
        const auto w = [&](const char* name) { return helper->window(name); };
        const auto mine = [&] {
            std::vector<HWND> out;
            for (HWND handle : tests::handles(service->windows())) {
                DWORD pid = 0;
                GetWindowThreadProcessId(handle, &pid);
                if (pid == helper->pid()) out.push_back(handle);
            }
            return out;
        };
        // The windows that may have buttons, in the order they were made.
        ASSERT_TRUE(tests::pump_until([&] { return mine().size() >= 3; }));
        EXPECT_EQ(mine(), (std::vector<HWND>{w("alpha"), w("beta"), w("gamma")}));

        // A new title.
        ASSERT_TRUE(SetWindowTextW(w("beta"), L"Beta renamed"));
        ASSERT_TRUE(tests::pump_until([&] { return service->find_window(w("beta"))->title() == "Beta renamed"; }));

        // A flash; another window comes forward.
        PostMessageW(w("gamma"), task_windows::flash_message, 0, 0);
        ASSERT_TRUE(tests::pump_until(
            [&] { return service->find_window(w("gamma"))->state() == ApplicationWindowState::Flashing; }));
        SetForegroundWindow(w("alpha"));
        ASSERT_TRUE(tests::pump_until(
            [&] { return service->find_window(w("alpha"))->state() == ApplicationWindowState::Active; }));
        EXPECT_EQ(service->find_window(w("gamma"))->state(), ApplicationWindowState::Flashing);

        // Closed and hidden windows leave.
        helper->send(w("beta"), WM_CLOSE, 0, 0);
        ShowWindowAsync(w("alpha"), SW_HIDE);
        // (The owned window that comes forward when Alpha hides is listed too,
        // as every activated window is; it is no task.)
        const auto tasks = [&] {
            std::vector<HWND> out;
            for (HWND handle : mine()) {
                const ApplicationWindowPtr window = service->find_window(handle);
                window->update_show_in_taskbar();
                if (window->show_in_taskbar() == true) out.push_back(handle);
            }
            return out;
        };
        ASSERT_TRUE(tests::pump_until([&] { return tasks() == std::vector<HWND>{w("gamma")}; }));

        service->stop();
        stand_in.value().terminate();
        helper->process().terminate();
    });
}

}  // namespace
