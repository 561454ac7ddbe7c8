/*
 * Tests how ApplicationWindow records, with a TasksService for context, decide whether a window
 * belongs on the taskbar, read facts from a window and announce changes to subscribers. Most tests
 * start the task_windows.exe helper to create real windows in another process, then run on a
 * thread of their own while a DesktopLock is held. The service's Windows version and cloak query
 * are injected, so one set of windows can be judged under several versions. Events come back as
 * strings through tests::EventLog or subscribe callbacks, and log lines through LogCapture. The
 * file ends with the pure helper functions in tasks: version checks, occlusion titles and the
 * frame host path check.
 */
#include <windows.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "shell/runtime/dispatcher.h"
#include "base/paths.h"
#include "shell/tasks/tasks.h"
#include "base/text.h"
#include "shell/runtime/winhelpers.h"
#include "support/desktop_lock.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "tasks_test_support.h"

namespace {

// Version triples (major, minor, build) handed to set_windows_version; the rule tests choose their
// expectation by major >= 10, and is_windows8_or_later is checked against these and a few others.
constexpr winhelpers::WindowsVersion windows7{6, 1, 7601};
constexpr winhelpers::WindowsVersion windows81{6, 3, 9600};
constexpr winhelpers::WindowsVersion windows10{10, 0, 19045};

// The task rule on real windows of another program.
TEST(TaskRule, DecidesOnRealWindowsOfAnotherProgram) {
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);  // another program's windows are shown
    // Everything below runs inside this lambda, so a failing ASSERT returns from the lambda only,
    // not from the test body.
    tests::run_on_new_thread([] {
        // Each spec names one window for the helper process to create. The name is the key later
        // passed to helper->window(), and the remaining fields are options of the helper's spec
        // format.
        auto helper = tests::TaskWindows::start({
            "name=app",
            "name=untitled;notitle",
            "name=tool;ex=0x80",
            "name=toolapp;ex=0x40080",
            "name=owned;owner=app",
            "name=ownedapp;owner=app;ex=0x40000",
            "name=ownedtoolapp;owner=app;ex=0x40080",
            "name=noactivate;ex=0x8000000",
            "name=noactivateapp;ex=0x8040000",
            "name=noactivatetoolapp;ex=0x8040080",
            "name=hidden;hidden",
            "name=deleted;prop=1",
            "name=notdeleted;prop=-1",
            "name=cloaked",
            "name=corewindow;class=Windows.UI.Core.CoreWindow;style=popup",
            "name=corewindowedge;class=Windows.UI.Core.CoreWindow",  // a frame brings WS_EX_WINDOWEDGE
        });
        ASSERT_TRUE(helper);
        // Expected decision for one window under each of the two versions this test runs; only
        // cloaked and corewindow differ between them.
        struct Case {
            const char* name;
            bool task_on_10;
            bool task_on_7;
        };
        const Case cases[] = {
            {"app", true, true},
            {"untitled", true, true},
            {"tool", false, false},
            {"toolapp", false, false},
            {"owned", false, false},
            {"ownedapp", true, true},
            {"ownedtoolapp", false, false},
            {"noactivate", false, false},
            {"noactivateapp", true, true},
            {"noactivatetoolapp", false, false},
            {"hidden", false, false},
            {"deleted", false, false},
            {"notdeleted", true, true},
            {"cloaked", false, true},  // cloaking is not asked before Windows 8
            {"corewindow", false, true},
            {"corewindowedge", true, true},
        };
        // Captured by value into the cloak query below, so this one window is the only one that
        // reports being cloaked.
        const HWND cloaked = helper->window("cloaked");
        // These two asserts pin the precondition that separates the CoreWindow cases: the popup
        // one lacks WS_EX_WINDOWEDGE and the framed one has it, and that is the only difference
        // the rule can see between them.
        ASSERT_FALSE(GetWindowLongW(helper->window("corewindow"), GWL_EXSTYLE) & WS_EX_WINDOWEDGE);
        ASSERT_TRUE(GetWindowLongW(helper->window("corewindowedge"), GWL_EXSTYLE) & WS_EX_WINDOWEDGE);
        // A fresh service is made for each version, so nothing decided under Windows 10 carries
        // into the Windows 7 pass.
        for (const auto version : {windows10, windows7}) {
            auto service = TasksService::create();
            service->set_windows_version(version);
            // A nonzero answer counts as cloaked. The table shows it hides the window on Windows
            // 10, while on Windows 7 the answer never changes the result.
            service->set_cloak_query([cloaked](HWND window) { return window == cloaked ? 2u : 0u; });
            tests::EventLog events;
            events.watch(*service);
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(version.major));
                const HWND handle = helper->window(c.name);
                ASSERT_NE(handle, nullptr);
                // A new record for every case starts with no decision, as the next assert checks,
                // so every case exercises the first-decision path.
                auto window = ApplicationWindow::create(service, handle);
                events.watch(*window);
                ASSERT_FALSE(window->show_in_taskbar().has_value());
                window->update_show_in_taskbar();
                // Major 10 selects the task_on_10 column; the Windows 7 triple (major 6) selects
                // task_on_7.
                const bool expected = version.major >= 10 ? c.task_on_10 : c.task_on_7;
                EXPECT_EQ(window->show_in_taskbar(), std::optional<bool>(expected));
                // The first decision is always announced, a repeated one never.
                // The title of a cloaked window is read for the log line.
                std::vector<std::string> first = {tests::hex(handle) + " ShowInTaskbar", "WindowsChanged"};
                // Only on Windows 10 is the cloaked window logged, so only there does a Title
                // event come before the decision events.
                if (handle == cloaked && version.major >= 10) first.insert(first.begin(), tests::hex(handle) + " Title");
                EXPECT_EQ(events.take(), first);
                // Same window, same service, same answer: the second evaluation must raise
                // nothing.
                window->update_show_in_taskbar();
                EXPECT_TRUE(events.take().empty());
            }
        }
    });
}

// Unlike the events, the debug log line for a cloaked window is written on every evaluation, not
// only when the decision changes.
TEST(TaskRule, EveryEvaluationOfACloakedWindowIsLogged) {
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);  // another program's windows are shown
    tests::run_on_new_thread([] {
        auto helper = tests::TaskWindows::start({"name=app;title=Hidden app"});
        ASSERT_TRUE(helper);
        const HWND handle = helper->window("app");
        auto service = TasksService::create();
        service->set_windows_version(windows10);
        // Shared between the test and the query's copy of the lambda, so writing through it
        // changes what the service reads next time.
        auto cloak = std::make_shared<std::uint32_t>(1);
        service->set_cloak_query([cloak](HWND) { return *cloak; });
        auto window = ApplicationWindow::create(service, handle);

        tests::LogCapture log;
        // Two evaluations with the same result yield two identical log lines.
        window->update_show_in_taskbar();
        window->update_show_in_taskbar();
        const std::string line = "Debug: ApplicationWindow: Cloaked window " + tests::hex(handle) +
                                 " (Hidden app) hidden from taskbar";
        EXPECT_EQ(log.take(), (std::vector<std::string>{line, line}));
        EXPECT_EQ(window->show_in_taskbar(), false);

        // Uncloaked, the same record becomes a task.
        *cloak = 0;
        // With the cloak gone, the decision flips to true and no line is written, because only
        // cloaked windows are logged.
        window->update_show_in_taskbar();
        EXPECT_EQ(window->show_in_taskbar(), true);
        EXPECT_TRUE(log.take().empty());
    });
}

// Explorer's own surfaces are no tasks before Windows 10, and only when they
// belong to a program called explorer.exe.
TEST(TaskRule, ExplorerSurfacesBeforeWindows10) {
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);  // another program's windows are shown
    tests::run_on_new_thread([] {
        tests::TempDir folder;
        const std::string explorer = folder.file("explorer.exe");
        // The helper executable is copied under the name explorer.exe, so the process behind
        // shell's window has a path ending in explorer.exe, while other keeps the helper's own
        // name.
        ASSERT_TRUE(CopyFileW(tlx::to_wide(paths::join(tests::test_program_folder(), "task_windows.exe")).c_str(),
                              tlx::to_wide(explorer).c_str(), FALSE));
        // Both processes create a window of the same SearchPane class. Only the program's file
        // name differs, so any difference in the result comes from that name alone.
        auto shell = tests::TaskWindows::start({"name=pane;class=SearchPane"}, explorer);
        auto other = tests::TaskWindows::start({"name=pane;class=SearchPane"});
        ASSERT_TRUE(shell && other);
        auto service = TasksService::create();
        // No window is cloaked here, which leaves the Explorer check as the only thing that can
        // hide the pane.
        service->set_cloak_query([](HWND) { return 0u; });

        struct Case {
            winhelpers::WindowsVersion version;
            bool explorer_pane_is_task;
        };
        // Only the Windows 8.1 pass treats Explorer's pane as no task. The foreign pane is a task
        // in every pass.
        for (const Case& c : {Case{windows81, false}, Case{windows10, true}, Case{windows7, true}}) {
            // Trace label from major and minor, e.g. 6.3 gives 63, 10.0 gives 100 and 6.1 gives
            // 61.
            SCOPED_TRACE(c.version.major * 10 + c.version.minor);
            service->set_windows_version(c.version);
            // A new record for each version, so each pass starts from an undecided record rather
            // than the previous version's answer.
            auto pane = ApplicationWindow::create(service, shell->window("pane"));
            pane->update_show_in_taskbar();
            EXPECT_EQ(pane->show_in_taskbar(), c.explorer_pane_is_task);
            auto foreign = ApplicationWindow::create(service, other->window("pane"));
            foreign->update_show_in_taskbar();
            EXPECT_EQ(foreign->show_in_taskbar(), true);
        }
        // A record made with an empty service still reads its process path; the comparison is
        // lower-cased because the path's case may differ.
        EXPECT_TRUE(tlx::ascii_lower(ApplicationWindow::create({}, shell->window("pane"))->process_path())
                        .ends_with("\\explorer.exe"));
        // Both helpers are ended inside the lambda, before the TempDir holding the copied
        // executable goes out of scope.
        shell->process().terminate();
        other->process().terminate();
    });
}

TEST(ApplicationWindowFacts, ReadFromAnotherProgramsWindow) {
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);  // another program's windows are shown
    tests::run_on_new_thread([] {
        // The title carries bytes outside ASCII in UTF-8, so the record must convert the window's
        // wide title back to exactly these bytes.
        auto helper = tests::TaskWindows::start({"name=app;title=Facts \xE2\x9C\x93;class=TallowixFactsWindow"});
        ASSERT_TRUE(helper);
        // Reading facts needs no service, so an empty one is passed.
        auto window = ApplicationWindow::create({}, helper->window("app"));
        EXPECT_EQ(window->title(), "Facts \xE2\x9C\x93");
        EXPECT_EQ(window->class_name(), "TallowixFactsWindow");
        EXPECT_EQ(window->process_id(), helper->pid());
        EXPECT_TRUE(tlx::ascii_lower(window->process_path()).ends_with("\\task_windows.exe"));
        EXPECT_FALSE(window->is_frame_host());
        // Process id 0 yields an empty path rather than a failure.
        EXPECT_EQ(winhelpers::process_image_path(0), "");
        EXPECT_EQ(winhelpers::process_image_path(GetCurrentProcessId()), paths::join(tests::test_program_folder(),
                                                                                 "tests_shell.exe"));

        // The title is cached until it is read again.
        tests::EventLog events;
        events.watch(*window);
        // The title changes behind the record's back; the record keeps its cached value until
        // update_title reads it again.
        ASSERT_TRUE(SetWindowTextW(helper->window("app"), L"Renamed"));
        EXPECT_EQ(window->title(), "Facts \xE2\x9C\x93");
        // Only the update that sees a changed title raises Title; the second call finds "Renamed"
        // again, and the event list holds a single entry.
        window->update_title();
        EXPECT_EQ(window->title(), "Renamed");
        window->update_title();
        EXPECT_EQ(events.take(), std::vector<std::string>{tests::hex(helper->window("app")) + " Title"});
    });
}

// A window whose title is longer than the length it announces.
struct LyingTitle {
    // Returned for WM_GETTEXTLENGTH, whatever the real length of title is.
    int announced = 0;
    std::wstring title;
    // Counts WM_GETTEXT messages, i.e. how many buffers the reader tried.
    int reads = 0;
};

// Finds its LyingTitle through GWLP_USERDATA. While that is null, before the test sets it or after
// it is cleared, every message goes to DefWindowProcW.
LRESULT CALLBACK lying_title_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* lying = reinterpret_cast<LyingTitle*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (lying && message == WM_GETTEXTLENGTH) return lying->announced;
    if (lying && message == WM_GETTEXT) {
        ++lying->reads;
        // At most wparam - 1 units are copied, leaving room for the terminator; a buffer of 5
        // holding "abcdef" returns "abcd" with count 4, so a full buffer looks exactly like a
        // truncated read.
        const size_t count = std::min(lying->title.size(), static_cast<size_t>(wparam) - 1);
        std::memcpy(reinterpret_cast<wchar_t*>(lparam), lying->title.data(), count * sizeof(wchar_t));
        reinterpret_cast<wchar_t*>(lparam)[count] = L'\0';
        return static_cast<LRESULT>(count);
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST(ApplicationWindowFacts, TitleLongerThanAnnouncedIsReadAgainWithALargerBuffer) {
    tests::run_on_new_thread([] {
        HWND hwnd = winhelpers::create_hidden_window(L"TallowixLyingTitle", lying_title_proc, WS_POPUP, nullptr);
        ASSERT_NE(hwnd, nullptr);
        struct Case {
            int announced;
            std::wstring title;
            std::string read;
            int reads;
        };
        // Together the cases require that a read filling its buffer (count equal to size minus 1)
        // is retried with twice the size, and that the fifth try is kept even if it is still full.
        const Case cases[] = {
            {6, L"honest", "honest", 1},
            {3, L"abcdef", "abcdef", 2},  // buffers of 5, then of 10 units
            // Buffers of 2, 4, 8, 16 and a last one of 32 units: 31 are kept.
            {0, std::wstring(100, L'x'), std::string(31, 'x'), 5},
        };
        for (const Case& c : cases) {
            // A fresh LyingTitle for each case restarts the reads counter at zero.
            LyingTitle lying{c.announced, c.title};
            // A pointer to a local object is stored; it stays valid because the window procedure
            // only runs while the title is being read within this iteration.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&lying));
            auto window = ApplicationWindow::create({}, hwnd);
            EXPECT_EQ(window->title(), c.read);
            EXPECT_EQ(lying.reads, c.reads);
        }
        // The pointer is cleared before DestroyWindow, so messages sent during destruction reach
        // DefWindowProcW instead of a LyingTitle that no longer exists.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
    });
}

TEST(ApplicationWindowEvents, SubscribersRunOnACopyOfTheList) {
    // A null handle is enough: subscriptions and raises need no real window.
    auto window = ApplicationWindow::create({}, nullptr);
    std::vector<std::string> calls;
    std::uint64_t late = 0;
    std::uint64_t second = 0;
    const std::uint64_t first = window->subscribe([&](std::string_view name) {
        calls.push_back("first " + std::string(name));
        // Added now: first called at the next raise. Removed now: still called this time.
        if (!late) late = window->subscribe([&](std::string_view n) { calls.push_back("late " + std::string(n)); });
        // On the Title raise this removes second while a copy of the list is being walked, so
        // second still runs that time; on the State raise it is already gone and the call changes
        // nothing.
        window->unsubscribe(second);
    });
    second = window->subscribe([&](std::string_view name) { calls.push_back("second " + std::string(name)); });
    const std::uint64_t provider = window->add_minimize_rect_provider([] { return std::nullopt; });
    // Tokens come from one counter that grows by one per subscription, whichever list the
    // subscription goes to.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(provider, second + 1);  // one token counter for both lists

    window->raise_property_changed("Title");
    window->raise_property_changed("State");
    // Trace: Title runs first (which adds late and removes second), then second from the copy;
    // State runs first, then late.
    EXPECT_EQ(calls, (std::vector<std::string>{"first Title", "second Title", "first State", "late State"}));
    window->unsubscribe(12345);  // unknown: nothing changes
    window->unsubscribe(first);
    window->unsubscribe(late);
    calls.clear();
    // Once both remaining subscribers are removed, a raise reaches nobody; the minimize rect
    // provider is no subscriber.
    window->raise_property_changed("Icon");
    EXPECT_TRUE(calls.empty());
}

TEST(ApplicationWindowEvents, ProgressAndOverlay) {
    auto window = ApplicationWindow::create({}, nullptr);
    std::vector<std::string> raised;
    window->subscribe([&](std::string_view name) { raised.emplace_back(name); });

    // Setting the value alone, while the state is still 0, raises nothing; setting the state to 2
    // raises ProgressState.
    window->set_progress_value(40);
    window->set_progress_state(2);
    EXPECT_EQ(window->progress_value(), 40);
    EXPECT_EQ(raised, std::vector<std::string>{"ProgressState"});
    raised.clear();
    // Going back to state 0 also resets the value to 0, and the value's event comes before the
    // state's.
    window->set_progress_state(0);
    EXPECT_EQ(window->progress_state(), 0u);
    EXPECT_EQ(window->progress_value(), 0);
    EXPECT_EQ(raised, (std::vector<std::string>{"ProgressValue", "ProgressState"}));
    raised.clear();

    // A badge is converted to premultiplied pixels.
    const std::uint32_t colour = 0x80C86432;
    HICON badge = tests::make_solid_icon(16, colour);
    ASSERT_NE(badge, nullptr);
    window->set_overlay_icon(badge);
    ASSERT_TRUE(window->overlay_icon());
    EXPECT_EQ(window->overlay_icon()->width, 16u);
    // The stored pixels are premultiplied, so the first pixel is compared with
    // tests::premultiplied of the colour rather than the raw colour.
    EXPECT_EQ(tests::first_pixel(*window->overlay_icon()), tests::premultiplied(colour));
    EXPECT_EQ(raised, std::vector<std::string>{"OverlayIcon"});
    raised.clear();
    DestroyIcon(badge);

    // A handle that is no icon changes nothing; none clears the badge.
    window->set_overlay_icon(badge);
    EXPECT_TRUE(window->overlay_icon());
    EXPECT_TRUE(raised.empty());
    // Null is the one way to clear the badge, and clearing raises OverlayIcon.
    window->set_overlay_icon(nullptr);
    EXPECT_FALSE(window->overlay_icon());
    EXPECT_EQ(raised, std::vector<std::string>{"OverlayIcon"});
}

TEST(ApplicationWindowEvents, MonitorIsAnnouncedWhenFirstSet) {
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);  // another program's windows are shown
    tests::run_on_new_thread([] {
        auto helper = tests::TaskWindows::start({"name=app"});
        ASSERT_TRUE(helper);
        auto window = ApplicationWindow::create({}, helper->window("app"));
        std::vector<std::string> raised;
        window->subscribe([&](std::string_view name) { raised.emplace_back(name); });
        tests::LogCapture log;
        // The first update moves the monitor from none to the nearest one and announces it; the
        // second finds the same monitor and raises nothing.
        window->update_monitor();
        EXPECT_EQ(window->monitor(), MonitorFromWindow(helper->window("app"), MONITOR_DEFAULTTONEAREST));
        EXPECT_NE(window->monitor(), nullptr);
        window->update_monitor();
        EXPECT_EQ(raised, std::vector<std::string>{"HMonitor"});
        EXPECT_TRUE(log.take().empty());  // only a change from an earlier monitor is logged
    });
}

TEST(TaskRuleParts, VersionsAndOcclusionTitles) {
    struct VersionCase {
        winhelpers::WindowsVersion version;
        bool windows8;
    };
    // True from 6.2 on; 6.0, 6.1 and 5.9 are false, so a minor number is only weighed within major
    // 6.
    for (const VersionCase& c : {VersionCase{{6, 0, 6002}, false}, VersionCase{windows7, false},
                                 VersionCase{{6, 2, 9200}, true}, VersionCase{windows81, true},
                                 VersionCase{windows10, true}, VersionCase{{5, 9, 0}, false}})
        EXPECT_EQ(tasks::is_windows8_or_later(c.version), c.windows8) << c.version.major << "." << c.version.minor;

    // Only these two exact titles match. The rejected ones show the check is case-sensitive and
    // allows no trailing space.
    for (const char* title : {"Input Occlusion Window", "Backstop Window"}) EXPECT_TRUE(tasks::is_occlusion_title(title));
    for (const char* title : {"", "Backstop window", "Input Occlusion Window ", "Notepad"})
        EXPECT_FALSE(tasks::is_occlusion_title(title)) << title;
}

}  // namespace

namespace {

// Only the system's own frame host hosts store apps: another program of that
// name, anywhere else, is an ordinary program.
TEST(FrameHost, OnlyTheSystemFoldersFrameHost) {
    struct Case {
        const char* path;
        bool frame_host;
    };
    // The system folder is passed in, so the rule can be checked without the real one.
    const std::string system = "C:\\Windows\\System32";
    // Only the exact file name directly inside the system folder counts, compared without case. A
    // subfolder, a suffix, a prefix, a path using the name as a folder, or an empty path does not.
    for (const Case& c : {Case{"C:\\Windows\\System32\\ApplicationFrameHost.exe", true},
                          Case{"c:\\windows\\system32\\applicationframehost.exe", true},
                          Case{"C:\\Tools\\ApplicationFrameHost.exe", false},
                          Case{"C:\\Windows\\System32\\sub\\ApplicationFrameHost.exe", false},
                          Case{"C:\\Windows\\System32\\ApplicationFrameHost.exe.bak", false},
                          Case{"C:\\Windows\\System32\\MyApplicationFrameHost.exe", false},
                          Case{"C:\\Windows\\System32\\ApplicationFrameHost.exe\\x.exe", false},
                          Case{"", false}})
        EXPECT_EQ(tasks::is_frame_host_path(c.path, system), c.frame_host) << c.path;
    // A trailing backslash on the folder still matches.
    EXPECT_TRUE(tasks::is_frame_host_path("C:\\Windows\\System32\\ApplicationFrameHost.exe", system + "\\"));
    // An empty system folder matches nothing, even a path that starts with a backslash.
    EXPECT_FALSE(tasks::is_frame_host_path("\\ApplicationFrameHost.exe", ""));
    // The real system folder is read from the system and is never empty on a working Windows.
    EXPECT_FALSE(tasks::system_folder().empty());
}

TEST(FrameHost, AProgramThatOnlyTakesTheNameIsNoFrameHost) {
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);
    tests::TempDir dir;
    // The helper copied under the frame host's name but into a temporary folder, so only its
    // folder differs from the real one.
    const std::string copy = dir.file("ApplicationFrameHost.exe");
    ASSERT_TRUE(CopyFileW(tlx::to_wide(paths::join(tests::test_program_folder(), "task_windows.exe")).c_str(),
                          tlx::to_wide(copy).c_str(), FALSE));
    // Captured by reference: copy and dir live outside the thread and must outlive it.
    tests::run_on_new_thread([&] {
        auto helper = tests::TaskWindows::start({"name=app"}, copy);
        ASSERT_TRUE(helper);
        auto window = ApplicationWindow::create({}, helper->window("app"));
        EXPECT_TRUE(tlx::ascii_lower(window->process_path()).ends_with("\\applicationframehost.exe"));
        // The file name matches, but the folder is not the system folder, so the record is no
        // frame host.
        EXPECT_FALSE(window->is_frame_host());
        helper->process().terminate();
    });
}

}  // namespace
