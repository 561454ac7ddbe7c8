#pragma once
// What the benchmarks read of a process from the host under Wine: the
// Linux process behind a Windows process (found by a text of its command
// line), its threads with their names, voluntary context switches (each a
// wake-up of the thread: under Wine also each round trip to the Wine
// server) and CPU time, and its resident memory. They read the host's
// /proc through Wine's drive Z:, which maps the host's root; on Windows
// there is no such drive and every reading is empty.

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace bench {

// The whole of a small host file (the /proc files have no size), or none.
inline std::optional<std::string> read_host_file(const std::string& path) {
    const HANDLE file = CreateFileW(tlx::to_wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return text;
}

// The names in a host folder (no "." and "..").
inline std::vector<std::string> host_folder(const std::string& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(tlx::to_wide(path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = tlx::to_utf8(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

inline bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The host process whose command line holds `token` (Wine shows a
// process's command line there), or none.
inline std::optional<std::string> host_pid_with(std::string_view token) {
    for (const std::string& pid : host_folder("Z:\\proc")) {
        if (!all_digits(pid)) continue;
        const auto line = read_host_file("Z:\\proc\\" + pid + "\\cmdline");
        if (line && line->find(token) != std::string::npos) return pid;
    }
    return std::nullopt;
}

// Runs this program again with `arguments` (which should hold a text that
// finds the new process among the host's), its standard handles this one's,
// and gives its exit code; 1 when it cannot be started.
inline int run_self(const std::string& arguments) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(exe) + L"\" " + tlx::to_wide(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 1;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// The CPU time of a host process's threads now (ns; 0 when it cannot be
// read): the sum of their schedstat.
inline std::uint64_t host_cpu_ns(const std::string& pid) {
    std::uint64_t total = 0;
    const std::string folder = "Z:\\proc\\" + pid + "\\task";
    for (const std::string& tid : host_folder(folder))
        if (all_digits(tid))
            if (const auto schedstat = read_host_file(folder + "\\" + tid + "\\schedstat"))
                total += std::strtoull(schedstat->c_str(), nullptr, 10);
    return total;
}

// The number after `key` in a /proc status text, or 0.
inline std::uint64_t status_field(const std::string& status, std::string_view key) {
    const std::size_t at = status.find(key);
    if (at == std::string::npos) return 0;
    return std::strtoull(status.c_str() + at + key.size(), nullptr, 10);
}

// One thread as the host sees it.
struct HostThread {
    std::string name;
    std::uint64_t wakeups = 0;         // voluntary context switches
    std::uint64_t preemptions = 0;     // involuntary ones
    std::uint64_t cpu_ns = 0;          // time on a CPU
};

// The threads of a host process now, by thread id (empty when it is gone).
inline std::map<std::string, HostThread> host_threads(const std::string& pid) {
    std::map<std::string, HostThread> threads;
    const std::string folder = "Z:\\proc\\" + pid + "\\task";
    for (const std::string& tid : host_folder(folder)) {
        if (!all_digits(tid)) continue;
        const std::string base = folder + "\\" + tid + "\\";
        const auto status = read_host_file(base + "status");
        const auto schedstat = read_host_file(base + "schedstat");
        if (!status || !schedstat) continue;  // ended meanwhile
        HostThread thread;
        if (const auto comm = read_host_file(base + "comm")) {
            thread.name = *comm;
            while (!thread.name.empty() && (thread.name.back() == '\n' || thread.name.back() == '\r'))
                thread.name.pop_back();
        }
        if (tid == pid) thread.name = "main thread (" + thread.name + ")";
        thread.wakeups = status_field(*status, "\nvoluntary_ctxt_switches:");
        thread.preemptions = status_field(*status, "\nnonvoluntary_ctxt_switches:");
        thread.cpu_ns = std::strtoull(schedstat->c_str(), nullptr, 10);
        threads.emplace(tid, std::move(thread));
    }
    return threads;
}

// The sums of a process's threads now.
struct HostTotals {
    std::uint64_t wakeups = 0;
    std::uint64_t cpu_ns = 0;
    std::size_t threads = 0;
};

inline HostTotals host_totals(const std::map<std::string, HostThread>& threads) {
    HostTotals totals;
    for (const auto& [tid, thread] : threads) {
        totals.wakeups += thread.wakeups;
        totals.cpu_ns += thread.cpu_ns;
    }
    totals.threads = threads.size();
    return totals;
}

// The resident memory of the host process in megabytes (VmRSS), or none.
inline std::optional<double> host_resident_mb(const std::string& pid) {
    const auto status = read_host_file("Z:\\proc\\" + pid + "\\status");
    if (!status || status->find("VmRSS:") == std::string::npos) return std::nullopt;
    return static_cast<double>(status_field(*status, "VmRSS:")) / 1024.0;
}

}  // namespace bench
