#pragma once
// The helper side of tests/support/helper_process.h: a helper reads its
// "--ready <event> --report <file>" arguments, writes "key=value" lines to the
// report and sets the event when it is ready.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"

namespace helper {

struct Args {
    std::wstring ready_event;
    std::wstring report_path;
    std::vector<std::string> rest;  // the helper's own arguments, UTF-8

    // The argument after `name`, or `fallback`.
    std::string option(const std::string& name, const std::string& fallback = {}) const {
        for (size_t i = 0; i + 1 < rest.size(); ++i)
            if (rest[i] == name) return rest[i + 1];
        return fallback;
    }
    bool flag(const std::string& name) const {
        for (const auto& arg : rest)
            if (arg == name) return true;
        return false;
    }
};

inline Args parse_args() {
    Args args;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--ready" && i + 1 < count) {
            args.ready_event = argv[++i];
        } else if (arg == L"--report" && i + 1 < count) {
            args.report_path = argv[++i];
        } else {
            args.rest.push_back(tlx::to_utf8(arg));
        }
    }
    LocalFree(argv);
    return args;
}

// Writes the report and signals the test that the helper is ready.
inline void report_ready(const Args& args, const std::map<std::string, std::string>& values) {
    if (!args.report_path.empty()) {
        if (FILE* f = _wfopen(args.report_path.c_str(), L"wb")) {
            for (const auto& [key, value] : values) std::fprintf(f, "%s=%s\n", key.c_str(), value.c_str());
            std::fclose(f);
        }
    }
    if (!args.ready_event.empty()) {
        if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, args.ready_event.c_str())) {
            SetEvent(event);
            CloseHandle(event);
        }
    }
}

// Dispatches the thread's messages until WM_QUIT; its exit code.
inline int run_message_loop() {
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

inline std::string hex(const void* handle) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(handle)));
    return buffer;
}

// Reports the helper's window ("hwnd") and process id ("pid"), then runs
// the message loop.
inline int report_window_and_run(const Args& args, HWND window) {
    report_ready(args, {{"hwnd", hex(window)}, {"pid", std::to_string(GetCurrentProcessId())}});
    return run_message_loop();
}

}  // namespace helper
