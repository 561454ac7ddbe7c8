// Task icons are asked for on the worker thread. Wine delivers WM_GETICON
// only between threads of one process, so the windows here belong to
// another thread of the test program.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shell/runtime/dispatcher.h"
#include "shell/tasks/tasks.h"
#include "base/paths.h"
#include "base/text.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "support/time_limits.h"
#include "tasks_test_support.h"

namespace {

// What a window answers and which icons its class has.
struct OwnedIcons {
    HICON small2 = nullptr;
    HICON small = nullptr;
    HICON big = nullptr;
    HICON drag = nullptr;
    HICON class_small = nullptr;
    HICON class_big = nullptr;
    bool blocking = false;  // WM_GETICON waits until released
};

class IconOwners;

struct OwnedWindow {
    OwnedIcons icons;
    IconOwners* owners = nullptr;
    HWND hwnd = nullptr;
    std::atomic<int> asked_small2{0};
    std::atomic<int> asked_big{0};
    std::atomic<int> asked{0};  // every WM_GETICON and WM_QUERYDRAGICON
};

// Windows on a thread of their own: a stand-in for another program.
class IconOwners {
public:
    explicit IconOwners(const std::vector<OwnedIcons>& configs) {
        entered_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        for (const auto& config : configs) {
            windows_.push_back(std::make_unique<OwnedWindow>());
            windows_.back()->icons = config;
            windows_.back()->owners = this;
        }
        std::promise<void> ready;
        auto made = ready.get_future();
        thread_ = std::thread([this, &ready] { run(ready); });
        made.wait();
        // Wine's display driver asks new windows for their icons: only the
        // questions from now on count.
        armed_ = true;
    }

    ~IconOwners() {
        SetEvent(release_);
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
        CloseHandle(entered_);
        CloseHandle(release_);
    }

    HWND window(std::size_t i) const { return windows_[i]->hwnd; }
    OwnedWindow& state(std::size_t i) { return *windows_[i]; }
    // Signalled each time a blocking WM_GETICON begins.
    HANDLE entered() const { return entered_; }
    void release() { SetEvent(release_); }
    void block_again() {
        ResetEvent(release_);
        ResetEvent(entered_);
    }

private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* owned = reinterpret_cast<OwnedWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!owned) return DefWindowProcW(hwnd, message, wparam, lparam);
        const bool counted = owned->owners->armed_;
        if (message == WM_GETICON && counted) {
            ++owned->asked;
            if (wparam == ICON_SMALL2) ++owned->asked_small2;
            if (wparam == ICON_BIG) ++owned->asked_big;
            if (owned->icons.blocking) {
                SetEvent(owned->owners->entered_);
                WaitForSingleObject(owned->owners->release_, INFINITE);
            }
            if (wparam == ICON_SMALL2) return reinterpret_cast<LRESULT>(owned->icons.small2);
            if (wparam == ICON_SMALL) return reinterpret_cast<LRESULT>(owned->icons.small);
            return reinterpret_cast<LRESULT>(owned->icons.big);
        }
        if (message == WM_GETICON) return 0;
        if (message == WM_QUERYDRAGICON) {
            if (counted) ++owned->asked;
            return reinterpret_cast<LRESULT>(owned->icons.drag);
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    void run(std::promise<void>& ready) {
        thread_id_ = GetCurrentThreadId();
        static std::atomic<int> serial{0};
        std::vector<std::wstring> classes;
        for (auto& owned : windows_) {
            classes.push_back(L"TallowixIconOwner" + std::to_wstring(++serial));
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = window_proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = classes.back().c_str();
            wc.hIcon = owned->icons.class_big;
            wc.hIconSm = owned->icons.class_small;
            RegisterClassExW(&wc);
            // An unframed popup: a task, and quick to destroy under Wine.
            owned->hwnd = CreateWindowExW(0, classes.back().c_str(), L"Icon owner", WS_POPUP, 0, 0, 40, 40, nullptr,
                                          nullptr, GetModuleHandleW(nullptr), nullptr);
            SetWindowLongPtrW(owned->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owned.get()));
            ShowWindow(owned->hwnd, SW_SHOWNOACTIVATE);
        }
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before the test goes on
        ready.set_value();
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        for (auto& owned : windows_) DestroyWindow(owned->hwnd);
        for (const auto& name : classes) UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr));
    }

    std::vector<std::unique_ptr<OwnedWindow>> windows_;
    std::thread thread_;
    DWORD thread_id_ = 0;
    HANDLE entered_ = nullptr;
    HANDLE release_ = nullptr;
    std::atomic<bool> armed_{false};
};

// Solid icons of distinct colours, destroyed with the set.
struct Icons {
    HICON make(int size, std::uint32_t argb) {
        made.push_back(tests::make_solid_icon(size, argb));
        return made.back();
    }
    ~Icons() {
        for (HICON icon : made) DestroyIcon(icon);
    }
    std::vector<HICON> made;
};

// Lengthens the worker's waits for the tests that hold a window's answer back.
struct PatientWorker {
    tests::LimitForTest limit{tasks::icon_answer_limit, 120000};
};

// A user-interface thread with a service listing the owners' windows.
struct IconTest {
    IconTest() { dispatcher::window(); }
    ApplicationWindowPtr list(HWND window) {
        return service->add_window(window, ApplicationWindowState::Inactive, false);
    }
    std::shared_ptr<TasksService> service = TasksService::create();
};

constexpr std::uint32_t red = 0xFFE01010;
constexpr std::uint32_t green = 0xC010C010;
constexpr std::uint32_t blue = 0x801010E0;
constexpr std::uint32_t yellow = 0xFFE0E010;
constexpr std::uint32_t magenta = 0x40E010E0;
constexpr std::uint32_t cyan = 0xFF10E0E0;

TEST(TaskIcons, SourcesInOrderConvertedToPremultipliedPixels) {
    tests::run_on_new_thread([] {
        Icons icons;
        struct Case {
            const char* what;
            std::uint8_t size_index;
            OwnedIcons owned;
            std::uint32_t colour;  // 0: the fallback
        };
        const Case cases[] = {
            {"small: ICON_SMALL2 first", 1,
             {icons.make(16, red), icons.make(16, green), nullptr, nullptr, icons.make(16, blue)}, red},
            {"small: then ICON_SMALL", 1, {nullptr, icons.make(16, green), nullptr, nullptr, icons.make(16, blue)}, green},
            {"small: then the class's small icon", 1,
             {nullptr, nullptr, icons.make(32, magenta), nullptr, icons.make(16, blue), icons.make(32, yellow)}, blue},
            {"small: then the class icon", 1, {nullptr, nullptr, nullptr, nullptr, nullptr, icons.make(32, yellow)}, yellow},
            {"small: then the drag icon", 1, {nullptr, nullptr, nullptr, icons.make(16, cyan)}, cyan},
            {"large: ICON_BIG", 0, {icons.make(16, red), nullptr, icons.make(32, magenta)}, magenta},
            {"large: then the class icon", 0,
             {icons.make(16, red), nullptr, nullptr, nullptr, icons.make(16, blue), icons.make(32, yellow)}, yellow},
            {"large: then the drag icon", 0, {icons.make(16, red), nullptr, nullptr, icons.make(32, cyan)}, cyan},
            {"nothing: the program file's icon", 1, {}, 0},
        };
        std::vector<OwnedIcons> configs;
        for (const Case& c : cases) configs.push_back(c.owned);
        IconOwners owners(configs);
        IconTest test;

        for (std::uint8_t size_index : {std::uint8_t(1), std::uint8_t(0)}) {
            test.service->set_icon_size_index(size_index);
            std::vector<std::pair<const Case*, ApplicationWindowPtr>> asked;
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                if (cases[i].size_index != size_index) continue;
                auto window = test.list(owners.window(i));
                window->request_icon();
                EXPECT_TRUE(window->icon_request_pending());
                asked.emplace_back(&cases[i], window);
            }
            ASSERT_TRUE(tests::pump_until([&] {
                return std::none_of(asked.begin(), asked.end(),
                                    [](const auto& entry) { return entry.second->icon_request_pending(); });
            }));
            for (const auto& [c, window] : asked) {
                SCOPED_TRACE(c->what);
                ASSERT_TRUE(window->icon());
                EXPECT_EQ(window->icon_size_index(), size_index);
                EXPECT_EQ(window->icon_is_fallback(), c->colour == 0);
                if (c->colour == 0) {
                    EXPECT_EQ(window->icon_handle(), nullptr);
                    EXPECT_EQ(window->icon()->width, 16u);
                    continue;
                }
                EXPECT_NE(window->icon_handle(), nullptr);
                EXPECT_EQ(tests::first_pixel(*window->icon()), tests::premultiplied(c->colour));
            }
        }
    });
}

// A second request finds nothing new: neither a handle it converted before
// nor a fallback it computed before.
TEST(TaskIcons, ASecondRequestConvertsNothingAgain) {
    tests::run_on_new_thread([] {
        Icons icons;
        IconOwners owners({OwnedIcons{icons.make(16, red)}, OwnedIcons{}});
        IconTest test;
        struct Case {
            const char* what;
            HICON handle;
            bool fallback;
            int questions;  // per request: ICON_SMALL2, then ICON_SMALL and the drag icon
        };
        const Case cases[] = {{"the window's icon", icons.made[0], false, 1}, {"the fallback", nullptr, true, 3}};
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.what);
            auto window = test.list(owners.window(i));
            std::vector<std::string> raised;
            window->subscribe([&](std::string_view name) { raised.emplace_back(name); });
            for (int request = 1; request <= 2; ++request) {
                window->request_icon();
                ASSERT_TRUE(tests::pump_until([&] { return !window->icon_request_pending(); }));
                EXPECT_EQ(owners.state(i).asked.load(), request * c.questions);
            }
            EXPECT_EQ(window->icon_handle(), c.handle);
            EXPECT_EQ(window->icon_is_fallback(), c.fallback);
            EXPECT_EQ(std::count(raised.begin(), raised.end(), "Icon"), 1);
        }
    });
}

// At most one request per window is on its way; one asked for meanwhile
// follows the answer.
TEST(TaskIcons, ARequestWhileOneIsPendingFollowsItsAnswer) {
    tests::run_on_new_thread([] {
        PatientWorker patient;
        Icons icons;
        OwnedIcons blocking{icons.make(16, red), nullptr, icons.make(32, magenta)};
        blocking.blocking = true;
        IconOwners owners({blocking});
        IconTest test;
        auto window = test.list(owners.window(0));
        std::vector<std::string> raised;
        window->subscribe([&](std::string_view name) { raised.emplace_back(name); });

        window->request_icon();
        ASSERT_EQ(WaitForSingleObject(owners.entered(), 60000), WAIT_OBJECT_0);
        window->request_icon();
        window->request_icon();
        EXPECT_EQ(owners.state(0).asked.load(), 1);
        owners.release();
        ASSERT_TRUE(tests::pump_until([&] { return owners.state(0).asked_small2 == 2 && !window->icon_request_pending(); }));
        tests::pump_pending();
        EXPECT_EQ(owners.state(0).asked_small2.load(), 2);
        EXPECT_EQ(std::count(raised.begin(), raised.end(), "Icon"), 1);

        // The size changes while a request is on its way: its answer is
        // dropped and a request at the new size follows.
        owners.block_again();
        const HICON before = window->icon_handle();
        test.service->set_icon_size_index(1);
        window->request_icon();
        ASSERT_EQ(WaitForSingleObject(owners.entered(), 60000), WAIT_OBJECT_0);
        test.service->set_icon_size_index(0);
        owners.release();
        ASSERT_TRUE(tests::pump_until([&] { return owners.state(0).asked_big == 1 && !window->icon_request_pending(); }));
        EXPECT_EQ(window->icon_size_index(), 0);
        EXPECT_EQ(tests::first_pixel(*window->icon()), tests::premultiplied(magenta));
        EXPECT_NE(window->icon_handle(), before);
        EXPECT_EQ(std::count(raised.begin(), raised.end(), "Icon"), 2);
    });
}

// While a window's program does not answer, the user-interface thread goes
// on running its timers: the worker waits, not the user-interface thread.
TEST(TaskIcons, AHungIconOwnerNeverStallsTheUserInterfaceThread) {
    tests::run_on_new_thread([] {
        PatientWorker patient;
        Icons icons;
        OwnedIcons hung{icons.make(16, red)};
        hung.blocking = true;
        IconOwners owners({hung});
        IconTest test;
        auto window = test.list(owners.window(0));

        int ticks = 0;
        const auto timer = dispatcher::set_timer(5, true, [&] { ++ticks; });
        window->request_icon();
        ASSERT_EQ(WaitForSingleObject(owners.entered(), 60000), WAIT_OBJECT_0);
        // The owner is stuck in its answer until the timers have run.
        const int at_entry = ticks;
        ASSERT_TRUE(tests::pump_until([&] { return ticks >= at_entry + 5; }));
        EXPECT_TRUE(window->icon_request_pending());
        EXPECT_FALSE(window->icon());
        owners.release();
        ASSERT_TRUE(tests::pump_until([&] { return !window->icon_request_pending(); }));
        dispatcher::kill_timer(timer);
        ASSERT_TRUE(window->icon());
        EXPECT_EQ(tests::first_pixel(*window->icon()), tests::premultiplied(red));
    });
}

// A window whose program hangs in its answer and never recovers: each of
// the worker's questions is given up after its wait (shortened here from
// its second), the window gets its fallback, and a window of another
// program asked for after it is then served with its own icon.
TEST(TaskIcons, AHungWindowGetsItsFallbackAndTheNextWindowIsServed) {
    const tests::LimitForTest quick(tasks::icon_answer_limit, 300);
    tests::run_on_new_thread([] {
        Icons icons;
        OwnedIcons hung{icons.make(16, red)};
        hung.blocking = true;
        IconOwners hung_program({hung});
        IconOwners next_program({OwnedIcons{icons.make(16, green)}});
        IconTest test;
        auto stuck = test.list(hung_program.window(0));
        auto next = test.list(next_program.window(0));

        stuck->request_icon();
        ASSERT_EQ(WaitForSingleObject(hung_program.entered(), 60000), WAIT_OBJECT_0);
        next->request_icon();
        ASSERT_TRUE(tests::pump_until([&] { return !stuck->icon_request_pending() && !next->icon_request_pending(); }));
        EXPECT_EQ(hung_program.state(0).asked_small2.load(), 1);  // still stuck in that answer
        ASSERT_TRUE(stuck->icon());
        EXPECT_TRUE(stuck->icon_is_fallback());
        EXPECT_EQ(stuck->icon_handle(), nullptr);
        ASSERT_TRUE(next->icon());
        EXPECT_FALSE(next->icon_is_fallback());
        EXPECT_EQ(tests::first_pixel(*next->icon()), tests::premultiplied(green));
    });
}

TEST(TaskIcons, SystemApplicationIconWhenTheProgramFileIsGone) {
    HICON application = LoadIconW(nullptr, IDI_APPLICATION);
    const auto expected = icons::icon_to_bgra(application);
    ASSERT_TRUE(expected);
    for (const char* path : {"", "C:\\no\\such\\folder\\program.exe"}) {
        const auto icon = tasks::fallback_icon(path, 1);
        ASSERT_TRUE(icon) << path;
        EXPECT_EQ(*icon->pixels, *expected->pixels) << path;
    }
}

// The windows of one program share its file's icon: the file is read once
// for them (not once per window, which a burst of windows paid), and read
// again once it is written or another size is asked for.
TEST(TaskIcons, AProgramFileIsReadOnceForItsWindows) {
    tests::TempDir folder;
    const std::string program = folder.file("program.exe");
    ASSERT_TRUE(CopyFileW(tlx::to_wide(paths::exe_path()).c_str(), tlx::to_wide(program).c_str(), FALSE));
    const std::uint64_t reads = tasks::file_icon_reads();
    const auto first = tasks::fallback_icon(program, 1);
    const auto second = tasks::fallback_icon(program, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(tasks::file_icon_reads(), reads + 1);
    EXPECT_EQ(first->pixels, second->pixels) << "one picture for the program's windows";

    ASSERT_TRUE(tasks::fallback_icon(program, 0));
    EXPECT_EQ(tasks::file_icon_reads(), reads + 2) << "the large icon is read of its own";

    // The file written anew: read again.
    const HANDLE file = CreateFileW(tlx::to_wide(program).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME written{};
    GetFileTime(file, nullptr, nullptr, &written);
    written.dwHighDateTime += 1;
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
    ASSERT_TRUE(tasks::fallback_icon(program, 1));
    EXPECT_EQ(tasks::file_icon_reads(), reads + 3);
}

TEST(TaskIcons, AWindowThatIsNoTaskAsksNothing) {
    tests::run_on_new_thread([] {
        IconOwners owners({OwnedIcons{}});
        ShowWindow(owners.window(0), SW_HIDE);
        IconTest test;
        auto window = test.list(owners.window(0));
        window->request_icon();
        EXPECT_EQ(window->show_in_taskbar(), false);
        EXPECT_FALSE(window->icon_request_pending());

        // Nor does a window whose service is gone.
        auto orphan = ApplicationWindow::create({}, owners.window(0));
        ShowWindow(owners.window(0), SW_SHOWNOACTIVATE);
        orphan->request_icon();
        EXPECT_EQ(orphan->show_in_taskbar(), true);
        EXPECT_FALSE(orphan->icon_request_pending());
        EXPECT_EQ(owners.state(0).asked.load(), 0);
    });
}

}  // namespace
