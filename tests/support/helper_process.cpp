/*
 * Starts helper programs and reads what they report. launch builds a quoted command line, starts
 * the process (retrying Wine's sporadic internal error) and records its handle in a process-wide
 * registry. start_waiting adds a named ready event and a report file to the arguments, waits for
 * the event or the process's end (optionally dispatching messages meanwhile), then parses the
 * report's key=value lines. terminate, run by the destructor and by move assignment, kills a
 * helper still running, drops it from the registry and deletes its report; running_helpers lists
 * registered processes that have not ended.
 */
#include "support/helper_process.h"
#include "support/message_loop.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "base/paths.h"
#include "base/text.h"
#include "support/temp_dir.h"

namespace tests {

namespace {

// Quotes one argument the way CommandLineToArgvW splits it again.
std::string quote(const std::string& arg) {
    // An empty argument is quoted as "" so that it still counts as an argument.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        // Backslashes are only counted here, since how they are written depends on what follows
        // them.
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Before a quote each backslash doubles and one more escapes the quote: x\"y becomes
            // x\\\"y.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            // Backslashes followed by anything but a quote are literal and go as they are.
            out.append(backslashes, '\\');
        }
        out += c;
        backslashes = 0;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::map<std::string, std::string> read_report(const std::string& path) {
    std::map<std::string, std::string> out;
    // A missing or unreadable file gives an empty map.
    std::ifstream in(tlx::to_wide(path).c_str(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // A trailing CR is dropped so that CRLF reports parse alike; only the first '=' splits,
        // lines without one are skipped, and a repeated key keeps its last value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// The process handles every HelperProcess holds, with what running_helpers
// tells of them.
struct HelperRegistry {
    std::mutex lock;
    // Keyed by the process handle that the owning HelperProcess holds.
    std::map<void*, RunningHelper> held;
};

HelperRegistry& helper_registry() {
    static HelperRegistry* registry = new HelperRegistry;  // never destroyed: helpers may end after main
    return *registry;
}

}  // namespace

std::vector<RunningHelper> running_helpers() {
    HelperRegistry& registry = helper_registry();
    std::lock_guard guard(registry.lock);
    std::vector<RunningHelper> out;
    for (const auto& [process, helper] : registry.held) {
        // A zero-time wait that times out means the process still runs; ended ones stay registered
        // until their HelperProcess terminates.
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) out.push_back(helper);
    }
    return out;
}

std::string test_program_folder() {
    return paths::exe_folder().first;
}

std::string tallowix_exe() {
    // The program is looked for two folders above the test program's, in bin.
    return paths::join(test_program_folder(), "..\\..\\bin\\Tallowix.exe");
}

tlx::Result<HelperProcess> HelperProcess::start(const std::string& name,
                                                const std::vector<std::string>& args,
                                                std::uint32_t timeout_ms) {
    // start runs name.exe from the test program's folder and does not dispatch messages while
    // waiting.
    return start_program(paths::join(test_program_folder(), name + ".exe"), args, timeout_ms);
}

tlx::Result<HelperProcess> HelperProcess::start_program(const std::string& exe,
                                                        const std::vector<std::string>& args,
                                                        std::uint32_t timeout_ms) {
    return start_waiting(exe, args, timeout_ms, false);
}

tlx::Result<HelperProcess> HelperProcess::start_serving(const std::string& name,
                                                        const std::vector<std::string>& args,
                                                        std::uint32_t timeout_ms) {
    return start_waiting(paths::join(test_program_folder(), name + ".exe"), args, timeout_ms, true);
}

tlx::Result<HelperProcess> HelperProcess::start_waiting(const std::string& exe, const std::vector<std::string>& args,
                                                        std::uint32_t timeout_ms, bool dispatch) {
    static std::atomic<unsigned> counter{0};
    // The process id plus a serial number make each event and report name unique among helpers and
    // among test programs running at once.
    const unsigned serial = ++counter;
    const std::string event_name =
        fmt::format("TallowixTestHelperReady_{}_{}", GetCurrentProcessId(), serial);
    std::string report_path = paths::join(
        temp_folder(), fmt::format("tallowix-helper-{}-{}.txt", GetCurrentProcessId(), serial));
    // Removes any old report under this name so its values cannot be read as the new helper's.
    DeleteFileW(tlx::to_wide(report_path).c_str());

    // Manual-reset and unsignalled; the helper learns its name from --ready and signals it when
    // ready.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, tlx::to_wide(event_name).c_str());
    if (!ready) return tlx::fail("CreateEvent failed", GetLastError());

    // The caller's arguments follow the --ready and --report pairs.
    std::vector<std::string> all_args = {"--ready", event_name, "--report", report_path};
    all_args.insert(all_args.end(), args.begin(), args.end());
    auto launched = launch(exe, all_args);
    if (!launched) {
        CloseHandle(ready);
        return launched.error();
    }
    // Once the report path is set, any early return lets the destructor end the process and delete
    // the report.
    HelperProcess helper = std::move(launched).value();
    helper.report_path_ = std::move(report_path);

    // The ready event is first, so when both are signalled the wait reports it (the lowest index
    // wins).
    HANDLE waits[2] = {ready, static_cast<HANDLE>(helper.process_)};
    DWORD got = WAIT_TIMEOUT;
    timeout_ms = TimeCap::limit(timeout_ms);
    if (!dispatch) {
        got = WaitForMultipleObjects(2, waits, FALSE, timeout_ms);
    } else {
        const ULONGLONG deadline = GetTickCount64() + timeout_ms;
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) break;
            // WAIT_OBJECT_0 + 2 means messages arrived: they are dispatched and the wait resumes
            // for the time left; any other result ends the loop.
            got = MsgWaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
            if (got != WAIT_OBJECT_0 + 2) break;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            // Reset so that a deadline reached before the next wait is reported as not ready in
            // time.
            got = WAIT_TIMEOUT;
        }
    }
    CloseHandle(ready);
    if (got != WAIT_OBJECT_0) {
        return tlx::fail(got == WAIT_OBJECT_0 + 1 ? exe + " ended before it was ready"
                                                  : exe + " was not ready in time");
    }
    // The report is read once, at readiness; anything the helper writes later is not seen.
    helper.values_ = read_report(helper.report_path_);
    return helper;
}

tlx::Result<HelperProcess> HelperProcess::launch(const std::string& exe,
                                                 const std::vector<std::string>& args,
                                                 const std::string& current_folder,
                                                 const std::string& error_file) {
    std::string command = quote(exe);
    for (const auto& arg : args) {
        command += ' ';
        command += quote(arg);
    }
    std::wstring wide_command = tlx::to_wide(command);
    const std::wstring folder = tlx::to_wide(current_folder);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE error_handle = INVALID_HANDLE_VALUE;
    // Only with an error file is standard error redirected and handles inherited; stdin and stdout
    // are passed on from this process.
    if (!error_file.empty()) {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        error_handle = CreateFileW(tlx::to_wide(error_file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (error_handle == INVALID_HANDLE_VALUE) return tlx::fail("cannot create " + error_file, GetLastError());
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = error_handle;
    }
    PROCESS_INFORMATION pi{};
    // Wine now and then fails to start a process with ERROR_INTERNAL_ERROR
    // (seen with a program copied a moment before, on a loaded machine); a
    // second attempt starts it.
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(nullptr, wide_command.data(), nullptr, nullptr, error_handle != INVALID_HANDLE_VALUE, 0,
                           nullptr, folder.empty() ? nullptr : folder.c_str(), &si, &pi))
            break;
        const DWORD error = GetLastError();
        // At most five attempts, sleeping 100, 200, 300 and 400 ms between them.
        if (error != ERROR_INTERNAL_ERROR || attempt == 5) {
            if (error_handle != INVALID_HANDLE_VALUE) CloseHandle(error_handle);
            return tlx::fail("cannot start " + exe, error);
        }
        Sleep(100 * attempt);
    }
    // The child keeps its own inherited copy of the error file; the thread handle is not needed.
    if (error_handle != INVALID_HANDLE_VALUE) CloseHandle(error_handle);
    CloseHandle(pi.hThread);
    HelperProcess process;
    process.process_ = pi.hProcess;
    process.pid_ = pi.dwProcessId;
    {
        HelperRegistry& registry = helper_registry();
        std::lock_guard guard(registry.lock);
        registry.held[pi.hProcess] = RunningHelper{pi.dwProcessId, exe};
    }
    return process;
}

HelperProcess::HelperProcess(HelperProcess&& other) noexcept {
    *this = std::move(other);
}

HelperProcess& HelperProcess::operator=(HelperProcess&& other) noexcept {
    if (this != &other) {
        // Ends this object's own helper, if any, and deletes its report before taking over the
        // other's.
        terminate();
        process_ = other.process_;
        pid_ = other.pid_;
        report_path_ = std::move(other.report_path_);
        values_ = std::move(other.values_);
        // The source loses its handle and report path, so its destructor neither kills the moved
        // process nor deletes the report.
        other.process_ = nullptr;
        other.report_path_.clear();
    }
    return *this;
}

HelperProcess::~HelperProcess() {
    terminate();
}

void HelperProcess::terminate() {
    if (process_) {
        // Only a helper still running is killed, with exit code 99, and given up to 10 seconds to
        // end.
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_, 99);
            WaitForSingleObject(process_, 10000);
        }
        {
            HelperRegistry& registry = helper_registry();
            std::lock_guard guard(registry.lock);
            // Unregistered before the handle is closed, so running_helpers never waits on a closed
            // handle.
            registry.held.erase(process_);
        }
        CloseHandle(process_);
        process_ = nullptr;
    }
    if (!report_path_.empty()) {
        DeleteFileW(tlx::to_wide(report_path_).c_str());
        report_path_.clear();
    }
}

std::optional<std::string> HelperProcess::value(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::uint64_t HelperProcess::number(const std::string& key) const {
    const auto text = value(key);
    if (!text) return 0;
    // Base 0 reads "0x1f" as hexadecimal, "017" as octal and "42" as decimal; a missing key gives
    // 0, and text that is not a number makes stoull throw.
    return std::stoull(*text, nullptr, 0);
}

HWND HelperProcess::window(const std::string& key) const {
    // Window handles arrive in the report as numbers.
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(number(key)));
}

std::optional<std::uint32_t> HelperProcess::wait_exit(std::uint32_t timeout_ms) {
    // No exit code for a helper already moved from or terminated, or one still running when the
    // wait ends.
    if (!process_) return std::nullopt;
    if (WaitForSingleObject(process_, TimeCap::limit(timeout_ms)) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

}  // namespace tests
