/*
 * Decides what this process is. A settings check or restore mode returns its own exit code, and a
 * watchdog run watches the given process. Otherwise the process waits for the instance mutex,
 * installs the fatal-error handler and clears what a killed run left behind. It then starts the
 * watchdog (except for timed runs) and runs the app, closing the mutex afterward.
 */
#include "app/core/entry.h"

#include <windows.h>
#include <ole2.h>

#include <fmt/format.h>

#include "app/command_line.h"
#include "app/core/app.h"
#include "app/core/crash.h"
#include "app/core/instance.h"
#include "app/core/recovery_files.h"
#include "app/core/restore_mode.h"
#include "app/core/watchdog.h"
#include "app/desktops/journal.h"
#include "app/presentation/message_box.h"
#include "app/settings_check.h"
#include "base/fatal.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/text.h"
#include "shell/appbars/appbar_record.h"
#include "shell/runtime/environment.h"

namespace entry {

namespace {

[[noreturn]] void end_on_fatal_error(std::string_view message, const std::source_location& where) {
    // The hook takes care of the report, the dump and the restart question.
    crash::fatal_error_hook(message, where);
    // Whatever the answer, never on in the broken state. Windows that virtual
    // desktops hid come back before the process goes; the watchdog gives
    // back what is left.
    virtual_desktops::show_journaled_windows_now();
    TerminateProcess(GetCurrentProcess(), 1);
    // This is reached only if `TerminateProcess` returns, and it keeps the function from
    // returning, as `[[noreturn]]` requires.
    ExitProcess(1);
}

int run_restore_mode() {
    restore_mode::Steps steps = restore_mode::real_steps();
    steps.show_running_message = [] {
        message_box::show(nullptr, restore_mode::running_text, "Tallowix", MB_ICONINFORMATION | MB_OK);
    };
    return restore_mode::run(steps);
}

}  // namespace

std::optional<std::uint32_t> number_option(const std::vector<std::string>& args, std::string_view name) {
    const auto value = command_line::option_value(args, name);
    // A missing option and a value that is not a number both give none.
    return value ? tlx::parse_u32_decimal(*value) : std::nullopt;
}

void install_fatal_handler() {
    fatal::set_handler(&end_on_fatal_error);
}

int run(const std::vector<std::string>& args) {
    if (const auto code = settings_check::run_from_arguments(args)) return *code;
    // The data folder is set before any mode runs.
    command_line::apply_data_dir(args);
    if (command_line::find_option(args, "--restore-explorer")) return run_restore_mode();
    if (const auto process_id = number_option(args, "--watchdog")) {
        watchdog::run(*process_id);
        return 0;
    }
    const auto exit_after = number_option(args, "--exit-after");

    // The callback runs while another instance holds the mutex; each call logs and sleeps one
    // second.
    auto mutex = app::take_instance_mutex_waiting([] {
        logging::trace("main: waiting for the running instance");
        Sleep(1000);
    });
    if (!mutex) return 1;
    // Installed only after the mutex is held.
    install_fatal_handler();
    if (auto user = environment::user_environment()) environment::set_overrides(*user);
    portable::take_over_recovery_files();
    // A killed run's bars are still registered with the shell: this run's
    // would be placed beside them.
    (void)appbar::remove_recorded_registrations(paths::data_file_path(appbar::record_file_name));
    // The test is the option's presence, so even an `--exit-after` value that fails to parse
    // leaves the watchdog off.
    if (!command_line::find_option(args, "--exit-after")) watchdog::start();
    (void)OleInitialize(nullptr);
    const auto snapshot = command_line::option_value(args, "--snapshot");

    const int code = app::App::run(app::App::create(), exit_after, snapshot);
    logging::trace("app.run returned");
    // The mutex is released only after the app has returned.
    mutex->close();
    return code;
}

}  // namespace entry
