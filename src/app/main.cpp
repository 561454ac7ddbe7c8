// Tallowix: a replacement taskbar for Windows.

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shell/logging.h"
#include "shell/paths.h"
#include "shell/screens.h"
#include "shell/text.h"
#include "shell/version.h"

namespace {

std::vector<std::string> command_line_arguments() {
    std::vector<std::string> out;
    int count = 0;
    if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) out.push_back(tlx::to_utf8(argv[i]));
        LocalFree(argv);
    }
    return out;
}

std::string log_file_name() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return fmt::format("{:04}-{:02}-{:02}_{:02}{:02}{:02}{:03}.log", t.wYear, t.wMonth, t.wDay,
                       t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

// Opens the run's log file in "Logs" of the data folder and attaches it.
std::shared_ptr<logging::FileLogSink> open_log_file() {
    const std::string logs = paths::data_file_path("Logs");
    SHCreateDirectoryExW(nullptr, tlx::to_wide(logs).c_str(), nullptr);
    return std::make_shared<logging::FileLogSink>(paths::join(logs, log_file_name()));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const auto args = command_line_arguments();
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--data-dir") {
            paths::set_data_folder_override(args[i + 1]);
            break;
        }
    }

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
