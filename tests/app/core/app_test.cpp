// The pieces of the run that are decided in the UI thread: quitting once,
// the save warning, the timed end, the self-test timers, the log level, and
// what shutdown gives back.

#include "app/core/app.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/app_records.h"
#include "app/core/entry.h"
#include "app/presentation/message_box.h"
#include "base/fatal.h"
#include "settings/store.h"
#include "shell/appbars/appbar.h"
#include "shell/runtime/shell_mode.h"
#include "shell/runtime/winhelpers.h"
#include "shell/tray/explorer.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "tallowix_run.h"
#include "xaml/render/device.h"
#include "../../shell/settings_scope.h"

namespace {

// Removes every WM_QUIT waiting in the calling thread's queue and returns how many there were. A
// later call therefore counts only the quits posted after this one.
int queued_quits() {
    int quits = 0;
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) ++quits;
    return quits;
}

// Each of two new threads checks the rule separately. Two calls leave exactly one quit. After that
// quit is drained, a third call posts nothing, so the once holds for the thread and not only until
// the quit is taken. The second thread must again see one quit, so the first thread's calls cannot
// use up the second's.
TEST(QuitOnce, PostsOneQuitPerThread) {
    for (int thread = 0; thread < 2; ++thread) {
        tests::run_on_new_thread([] {
            app::quit_once();
            app::quit_once();  // the exit command after the timed end, say
            EXPECT_EQ(queued_quits(), 1);
            app::quit_once();
            EXPECT_EQ(queued_quits(), 0);
        });
    }
}

// GetMessageW gives -1 when a message cannot be taken (Wine does for a
// WM_COPYDATA of some megabytes from another program): that is no quit. The
// loop is fed a source that fails between real messages.
LRESULT CALLBACK counting_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Counts each WM_APP through the int whose address the test stores in the window's user data.
    // Any other message goes to the default procedure.
    if (message == WM_APP) {
        ++*reinterpret_cast<int*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The loop is given a source callable in place of GetMessageW. Like GetMessageW, it returns 1 for
// a message, -1 for a failure and 0 for the quit.
TEST(MessageLoop, OnlyAQuitEndsItAnErrorIsLoggedOnce) {
    tests::run_on_new_thread([] {
        HWND window = winhelpers::create_hidden_window(L"TallowixLoopTestWindow", &counting_window_proc, 0,
                                                       HWND_MESSAGE);
        ASSERT_TRUE(window);
        int dispatched = 0;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dispatched));

        // What the source gives, in order: a message, three errors (each
        // leaving a wParam behind that a quit would take for its code), a
        // message, the quit.
        enum Step { message, error, quit };
        // The steps are taken in array order, and `next` is the index of the next one to give out.
        const Step steps[] = {message, error, error, error, message, quit};
        std::size_t next = 0;
        tests::LogCapture log;
        const int code = app::run_message_loop([&](MSG& out) {
            // Asking again after the quit means the loop ignored a return of 0. The test records
            // that as a failure instead of reading past the array.
            if (next == std::size(steps)) {
                ADD_FAILURE() << "the loop went on after its quit";
                return 0;
            }
            switch (steps[next++]) {
                case message:
                    out = MSG{};
                    out.hwnd = window;
                    out.message = WM_APP;
                    return 1;
                case error:
                    // `next` has already been advanced here, so the three errors leave wParam 42,
                    // 43 and 44. The loop must return 7, the quit's own code, and none of these
                    // leftovers.
                    out.wParam = 40 + next;  // stale: no quit code
                    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                    return -1;
                case quit:
                    out = MSG{};
                    out.message = WM_QUIT;
                    out.wParam = 7;
                    return 0;
            }
            return 0;
        });
        // The code comes only from the MSG that accompanied the 0 return.
        EXPECT_EQ(code, 7) << "the quit's own code";
        EXPECT_EQ(next, std::size(steps)) << "every step was taken";
        // Both WM_APP messages reached the window procedure. The errors in between neither stopped
        // the loop nor skipped a dispatch.
        EXPECT_EQ(dispatched, 2) << "the messages around the errors";
        const auto texts = log.texts();
        // Only the first failure gets its own line, so three errors still give one "could not be
        // taken" line.
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                [](const std::string& t) { return t.starts_with("App: A message could not be taken"); }),
                  1)
            << testing::PrintToString(texts);
        // The total number of failures is logged once, as the last line, when the loop ends.
        EXPECT_EQ(texts.back(), "App: 3 message(s) in all could not be taken") << "at the loop's end";
        DestroyWindow(window);
    });
}

// The warning is posted, not shown, so nothing appears while the failing save is still running.
// The two failures before the pump give a single box that carries the first failure's text. A
// third failure after the box has been shown gives no second box.
TEST(SaveWarning, OnceAfterTheCurrentMessage) {
    tests::run_on_new_thread([] {
        std::vector<std::pair<std::wstring, std::wstring>> shown;
        std::vector<std::uint32_t> flags;
        // The presenter is swapped for one that records each box and answers IDOK. It is reset to
        // nullptr at the end so that later tests get the real presenter.
        message_box::set_presenter([&](HWND owner, const std::wstring& text, const std::wstring& caption,
                                       std::uint32_t f) {
            EXPECT_EQ(owner, nullptr);
            shown.emplace_back(text, caption);
            flags.push_back(f);
            return IDOK;
        });
        app::on_settings_save_error("SettingsManager: Error saving settings file: Access is denied. (os error 5)");
        EXPECT_TRUE(shown.empty()) << "not inside the save";
        app::on_settings_save_error("another failure");
        // The warning is shown only here, when the queued work runs.
        tests::pump_pending();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, L"SettingsManager: Error saving settings file: Access is denied. (os error 5)\r\n\r\n"
                                  L"Your changes apply now but may be lost when Tallowix restarts.");
        EXPECT_EQ(shown[0].second, L"Tallowix");
        EXPECT_EQ(flags[0], static_cast<std::uint32_t>(MB_ICONWARNING | MB_OK));
        app::on_settings_save_error("later");
        tests::pump_pending();
        EXPECT_EQ(shown.size(), 1u);
        message_box::set_presenter(nullptr);
    });
}

// The cases require this: quit_ms is seconds × 1000, capped at the largest 32-bit value.
// snapshot_ms is 1000 less than that product, but never under 1000, and it has the same cap. For
// example, 5 s gives 5000 and 4000. With 1 s the snapshot stays at 1000, and with 0 s the quit at
// 0 comes first. At 4294968 s only the quit saturates, giving 4294967295, while the snapshot is
// 4294967000.
TEST(TimedEnd, TheSnapshotASecondBeforeTheEnd) {
    struct Case {
        std::uint32_t seconds;
        bool snapshot;
        std::uint32_t quit_ms;
        std::optional<std::uint32_t> snapshot_ms;
    } cases[] = {
        {5, true, 5000, 4000u},
        {5, false, 5000, std::nullopt},
        {1, true, 1000, 1000u},
        {0, true, 0, 1000u},  // the end comes first
        {4294967, true, 4294967000u, 4294966000u},
        // Beyond what a 32-bit millisecond count holds: as late as it can.
        {4294968, true, 4294967295u, 4294967000u},
        {4294967295u, true, 4294967295u, 4294967295u},
    };
    for (const auto& c : cases) {
        const auto end = app::timed_end(c.seconds, c.snapshot);
        EXPECT_EQ(end.quit_ms, c.quit_ms) << c.seconds;
        EXPECT_EQ(end.snapshot_ms, c.snapshot_ms) << c.seconds;
    }
}

// Without a snapshot name, no self-test is armed, even when every variable is set. With one, only
// the tests whose variable the predicate accepts are armed. Each comes with its delay: 3000 ms for
// the crash, listed before 2000 ms for the interaction.
TEST(SelfTests, OnlyWithASnapshotNameTheCrashToo) {
    const auto all = [](std::string_view) { return true; };
    EXPECT_TRUE(app::self_tests_to_arm(all, false).empty());
    const auto some = app::self_tests_to_arm(
        [](std::string_view v) { return v == "TALLOWIN_TEST_CRASH" || v == "TALLOWIN_TEST_INTERACT"; }, true);
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0].variable, "TALLOWIN_TEST_CRASH");
    EXPECT_EQ(some[0].delay_ms, 3000u);
    EXPECT_EQ(some[1].variable, "TALLOWIN_TEST_INTERACT");
    EXPECT_EQ(some[1].delay_ms, 2000u);
    // With every variable accepted, the whole table is armed.
    EXPECT_EQ(app::self_tests_to_arm(all, true).size(), std::size(app::self_tests));
}

// The handler is attached through an ordinary settings subscription. The previous minimum level
// and the subscription are given back at the end so that other tests are not affected.
TEST(LogLevel, FollowsDebugLogging) {
    tests::run_on_new_thread([] {
        tests::SettingsScope settings;
        const auto previous = logging::min_level();
        const auto token = zq_settings::subscribe(&app::on_debug_logging_changed);
        zq_settings::SettingsEdit on;
        on.set_debug_logging(true);
        zq_settings::update(std::move(on));
        EXPECT_EQ(logging::min_level(), logging::debug);
        zq_settings::SettingsEdit off;
        off.set_debug_logging(false);
        zq_settings::update(std::move(off));
        EXPECT_EQ(logging::min_level(), logging::info);
        zq_settings::unsubscribe(token);
        logging::set_min_level(previous);
    });
}

// These are file-scope globals shared by the shutdown test's threads, and each run clears them
// first. The writer records each rectangle and succeeds. The reader reports no saved work area for
// any monitor, so the shell's restore falls back to the whole screen.
std::vector<tlx::PixelRect> written_work_areas;
tlx::Result<void> record_work_area(const tlx::PixelRect& rect) {
    written_work_areas.push_back(rect);
    return {};
}
std::optional<tlx::PixelRect> no_work_area(HMONITOR) {
    return std::nullopt;
}

// As the shell, shutdown writes one work area per screen. With nothing saved, the first write is
// the first screen's full bounds. Otherwise it writes none. The hooks and the shell flag are reset
// before each thread ends.
TEST(Shutdown, OnlyTheShellPutsTheWorkAreasBack) {
    for (const bool shell : {true, false}) {
        tests::run_on_new_thread([shell] {
            written_work_areas.clear();
            appbar::set_work_area_functions_for_thread(&no_work_area, &record_work_area);
            app::set_running_as_shell(shell);
            auto services = std::make_shared<AppServices>();
            services->appbars = AppBarManager::create(ExplorerHelper::create());
            services->hotkeys = std::make_shared<HotkeyManager>();
            app::shut_down_services(services);
            const auto all = screens::all_screens();
            if (shell) {
                ASSERT_EQ(written_work_areas.size(), all.size());
                EXPECT_EQ(written_work_areas[0], all[0].bounds) << "nothing was saved: the whole screen";
            } else {
                EXPECT_TRUE(written_work_areas.empty());
            }
            appbar::set_work_area_functions_for_thread(nullptr, nullptr);
            app::set_running_as_shell(false);
        });
    }
}

// The fake hotkey thread runs GetMessageW until it returns 0 or -1, then sets `quit`.
TEST(Shutdown, TheHotkeyThreadIsToldOnlyWhenItRuns) {
    // A thread with a message queue stands in for the hotkey thread.
    std::atomic<DWORD> thread_id{0};
    std::atomic<bool> quit{false};
    std::thread hotkey_thread([&] {
        MSG message;
        // The peek creates the thread's message queue before its id is published, so a message
        // posted to that id right away can arrive.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        thread_id = GetCurrentThreadId();
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        }
        quit = true;
    });
    // The test waits up to 10 s for the thread to publish its id.
    ASSERT_TRUE(tests::wait_until([&] { return thread_id != 0; }, 10000));

    // stop() with no hook thread id has no thread to tell.
    HotkeyManager never_started;
    never_started.stop();  // posts nothing anywhere
    HotkeyManager started;
    started.hook_thread_id = thread_id;
    started.stop();
    // stop() tells the thread to end and clears the id, so a second stop has nothing to tell.
    EXPECT_EQ(started.hook_thread_id, 0u);
    // The thread only leaves its GetMessageW loop if stop() posted something that makes
    // GetMessageW return 0 or less.
    EXPECT_TRUE(tests::wait_until([&] { return quit.load(); }, 10000));
    hotkey_thread.join();
}

// The cases require this: the value is plain decimal digits, with at most one leading '+'. It must
// fit in 32 bits, so 4294967296 is rejected. A sign with no digits, an empty value, trailing
// letters or a missing value give nothing. The first occurrence of the option wins, and the option
// name must match case exactly.
TEST(CommandLineNumbers, UnsignedDecimalsOnly) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {{"x", "--exit-after", "5"}, 5u},
        {{"x", "--exit-after", "+5"}, 5u},
        {{"x", "--exit-after", "0"}, 0u},
        {{"x", "--exit-after", "4294967295"}, 4294967295u},
        {{"x", "--exit-after", "4294967296"}, std::nullopt},
        {{"x", "--exit-after", "-1"}, std::nullopt},
        {{"x", "--exit-after", "+"}, std::nullopt},
        {{"x", "--exit-after", ""}, std::nullopt},
        {{"x", "--exit-after", "5s"}, std::nullopt},
        {{"x", "--exit-after"}, std::nullopt},
        {{"x", "--exit-after", "7", "--exit-after", "9"}, 7u},
        {{"x", "--Exit-After", "7"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entry::number_option(c.args, "--exit-after"), c.value) << testing::PrintToString(c.args);
}

}  // namespace

namespace {

// Writes every record to the standard error stream, where a death test
// looks for it.
class ErrorStreamSink : public logging::LogSink {
public:
    // Each record is written as "level: text" and flushed at once. The text must reach the death
    // test's parent before the child process ends.
    void write(const logging::LogRecord& record) override {
        std::fprintf(stderr, "%s: %s\n", std::string(logging::level_name(record.level)).c_str(), record.text.c_str());
        std::fflush(stderr);
    }
};

// In the "threadsafe" style the child runs only this test again. Its sink, presenter and fatal
// handler therefore exist only in the child. The child must exit with code 1 and have written
// "Message: services".
TEST(FatalErrors, AreLoggedAndEndTheProcessWithOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            logging::add_sink(std::make_shared<ErrorStreamSink>(), true);
            // The restart question answered No.
            message_box::set_presenter([](HWND, const std::wstring&, const std::wstring&, std::uint32_t) {
                return IDNO;
            });
            entry::install_fatal_handler();
            fatal::fatal_error("services");
        },
        testing::ExitedWithCode(1), "Message: services");
}

}  // namespace

namespace {

// Only entries that have an identifier and the value 2 are kept, in their list order. The missing
// identifier and the values 1, 3 and 7 drop out.
TEST(PinnedIcons, AlwaysShownEntriesWithAnIdentifierInListOrder) {
    zq_settings::Settings settings = zq_settings::Settings::defaults();
    settings.notify_icon_behaviors = {
        {std::string("c:\\b.exe:1"), 2}, {std::nullopt, 2},     {std::string("c:\\hidden.exe"), 1},
        {std::string("{guid}"), 3},      {std::string("c:\\a.exe"), 2}, {std::string("c:\\odd.exe"), 7},
    };
    EXPECT_EQ(app::pinned_icon_keys(settings), (std::vector<std::string>{"c:\\b.exe:1", "c:\\a.exe"}));
}

// apply_test_theme goes through the usual settings update. It notifies subscribers and saves only
// when the variable is set and names a theme that differs from the current one.
TEST(TestTheme, AnOrdinarySettingsChange) {
    tests::run_on_new_thread([] {
        tests::SettingsScope settings;
        std::vector<zq_settings::SettingId> told;
        const auto token = zq_settings::subscribe([&](zq_settings::SettingId code) { told.push_back(code); });
        const std::string file = zq_settings::settings_path();

        app::apply_test_theme();  // unset
        EXPECT_TRUE(told.empty());
        EXPECT_FALSE(tests::file_exists(file));
        {
            // ScopedVariable sets the variable for this block and restores it afterwards. Here it
            // holds the current theme, so nothing changes.
            const tallowix_run::ScopedVariable theme(L"TALLOWIN_TEST_THEME", zq_settings::get().theme);
            app::apply_test_theme();  // unchanged: neither saved nor told
            EXPECT_TRUE(told.empty());
            EXPECT_FALSE(tests::file_exists(file));
        }
        {
            const tallowix_run::ScopedVariable theme(L"TALLOWIN_TEST_THEME", "Watercolor");
            app::apply_test_theme();
            EXPECT_EQ(told, (std::vector<zq_settings::SettingId>{zq_settings::SettingId::Theme}));
            // The changed theme is written to the settings file.
            EXPECT_NE(tests::read_file(file).find("\"Theme\": \"Watercolor\""), std::string::npos);
        }
        {
            // A lone high surrogate cannot become valid text. The theme must stay as it was, and
            // the variable is cleared straight after.
            SetEnvironmentVariableW(L"TALLOWIN_TEST_THEME", L"Bad\xD800");  // no valid text
            app::apply_test_theme();
            SetEnvironmentVariableW(L"TALLOWIN_TEST_THEME", nullptr);
            EXPECT_EQ(zq_settings::get().theme, "Watercolor");
        }
        zq_settings::unsubscribe(token);
    });
}

// on_setting_changed is wired through a subscription that holds the services. Each update must
// switch render::software_rendering to the setting's new value.
TEST(RunSettings, SoftwareRenderingFollowsTheSetting) {
    tests::run_on_new_thread([] {
        tests::SettingsScope settings;
        auto services = std::make_shared<AppServices>();
        const auto token =
            zq_settings::subscribe([services](zq_settings::SettingId code) { app::on_setting_changed(services, code); });
        // On by default: off, then on again.
        for (const bool on : {false, true}) {
            zq_settings::SettingsEdit edit;
            edit.set_use_software_rendering(on);
            zq_settings::update(std::move(edit));
            EXPECT_EQ(render::software_rendering(), on);
        }
        zq_settings::unsubscribe(token);
    });
}

}  // namespace
