#pragma once
// Starts a helper program from tests/helpers as another process under the
// same Wine, waits until it says it is ready and reads what it reported.
//
// The helper is given "--ready <event name> --report <file>" before its own
// arguments; it writes "key=value" lines to the report file and then sets the
// event (see helpers/helper_common.h).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

typedef struct HWND__* HWND;

namespace tests {

class HelperProcess {
public:
    // Starts `<test program folder>\<name>.exe` and waits at most `timeout_ms`
    // for it to be ready (or to end early, which is an error).
    static tlx::Result<HelperProcess> start(const std::string& name,
                                            const std::vector<std::string>& args = {},
                                            std::uint32_t timeout_ms = 60000);
    // The same for a program given by its full path.
    static tlx::Result<HelperProcess> start_program(const std::string& exe_path,
                                                    const std::vector<std::string>& args = {},
                                                    std::uint32_t timeout_ms = 60000);
    // `start` for a helper that calls into this thread while it gets ready
    // (sends its windows messages, calls its COM objects): the thread
    // dispatches its messages while it waits.
    static tlx::Result<HelperProcess> start_serving(const std::string& name,
                                                    const std::vector<std::string>& args = {},
                                                    std::uint32_t timeout_ms = 60000);

    // Starts a program given by its full path with just its own arguments,
    // in `current_folder` (empty: this process's), without waiting for it;
    // wait_exit() tells how it ended. With `error_file`, the program's
    // standard error stream goes to that file (created or emptied).
    static tlx::Result<HelperProcess> launch(const std::string& exe_path,
                                             const std::vector<std::string>& args = {},
                                             const std::string& current_folder = {},
                                             const std::string& error_file = {});

    HelperProcess(HelperProcess&& other) noexcept;
    HelperProcess& operator=(HelperProcess&& other) noexcept;
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    // Ends the helper when it still runs.
    ~HelperProcess();

    std::uint32_t pid() const { return pid_; }
    void* process_handle() const { return process_; }

    // A reported value, or none.
    std::optional<std::string> value(const std::string& key) const;
    // A reported value read as a number (decimal or 0x hex); 0 when absent.
    std::uint64_t number(const std::string& key) const;
    // A reported window handle; null when absent.
    HWND window(const std::string& key) const;
    const std::map<std::string, std::string>& values() const { return values_; }

    // Waits for the helper to end; its exit code, or none on time-out.
    std::optional<std::uint32_t> wait_exit(std::uint32_t timeout_ms = 60000);
    void terminate();

private:
    HelperProcess() = default;
    static tlx::Result<HelperProcess> start_waiting(const std::string& exe_path, const std::vector<std::string>& args,
                                                    std::uint32_t timeout_ms, bool dispatch);
    void* process_ = nullptr;
    std::uint32_t pid_ = 0;
    std::string report_path_;
    std::map<std::string, std::string> values_;
};

// A helper process started by a HelperProcess that still runs: its process
// id and program file.
struct RunningHelper {
    std::uint32_t pid = 0;
    std::string exe;
};
// Every HelperProcess of this process whose program still runs.
std::vector<RunningHelper> running_helpers();

// The folder of the running test program.
std::string test_program_folder();
// The built Tallowix.exe.
std::string tallowix_exe();

}  // namespace tests
