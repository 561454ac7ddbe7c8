// Tallowix: a replacement taskbar for Windows.

#include <windows.h>

#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/command_line.h"
#include "app/settings_check.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/paths.h"
#include "shell/runtime/screens.h"
#include "base/text.h"
#include "base/version.h"

namespace {

std::string log_file_name() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return fmt::format("{:04}-{:02}-{:02}_{:02}{:02}{:02}{:03}.log", t.wYear, t.wMonth, t.wDay,
                       t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

// Opens the run's log file in "Logs" of the data folder and attaches it.
std::shared_ptr<logging::FileLogSink> open_log_file() {
    const std::string logs = paths::data_file_path("Logs");
    (void)files::create_folders(logs);  // a failure shows when the file cannot be opened
    return std::make_shared<logging::FileLogSink>(paths::join(logs, log_file_name()));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const auto args = command_line::process_arguments();
    // The settings-file check ends the process before anything else runs; it
    // touches no data folder.
    if (const auto code = settings_check::run_from_arguments(args)) return *code;
    command_line::apply_data_dir(args);

    const auto file_sink = open_log_file();
    logging::SinkId file_id = 0;
    if (file_sink->is_open())
        file_id = logging::add_sink(file_sink, false);
    else
        logging::log(logging::error,
                     fmt::format("Unable to open and attach file logger: {}", file_sink->open_error()));
    const auto debugger_id = logging::add_sink(std::make_shared<logging::DebuggerLogSink>(), true);
    logging::set_min_level(logging::info);

    const auto version = winhelpers::windows_version();
    logging::log(logging::info, "Tallowix 1.0.0 starting");
    logging::log(logging::info, fmt::format("Windows {}.{}.{}", version.major, version.minor, version.build));
    logging::log(logging::info, fmt::format("Data folder: {} (portable: {})", paths::data_folder(),
                                            paths::is_portable()));
    for (const auto& screen : screens::all_screens()) {
        logging::log(logging::info,
                     fmt::format("Screen {}{}: bounds {}, work area {}", screen.device_name,
                                 screen.is_primary ? " (primary)" : "",
                                 tlx::to_string(screen.bounds), tlx::to_string(screen.work_area)));
    }
    logging::log(logging::info, "Tallowix exiting");

    if (file_id) logging::remove_sink(file_id);
    logging::remove_sink(debugger_id);
    return 0;
}
