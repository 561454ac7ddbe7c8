#pragma once
// Crash handling: the program may fail, but the desktop must not stay
// broken, and the failure leaves a trace the user can send.
//
// - `fatal_error_hook`: a broken internal invariant. It logs the report with
//   a stack trace, saves a crash dump (while `SaveCrashReports` is on; the
//   bars hidden and the desktop given back first, as the filter does) and
//   asks, from a thread of its own, whether to restart ("Tallowix Error").
//   On Yes it gives Explorer's taskbar and the hidden windows back and starts
//   a new instance on the same data folder. Whatever the answer, the process
//   then ends with exit code 1 (the watchdog restores what is left); it never
//   goes on in the broken state.
// - `vectored_exception_handler`: first in the process's chain, it only
//   reports ten kinds of hardware and system exceptions to the log, at most
//   five per process, while `SaveCrashReports` is on. It asks the heap for
//   nothing, resolves no symbols and only tries the log's locks: it writes
//   into a buffer set aside in advance.
// - `unhandled_exception_filter`: the first time, it hides the program's own
//   windows (the bars) and gives the hidden windows and Explorer's taskbar
//   back; then, while `SaveCrashReports` is on, it logs the crash, writes a
//   minidump into "Logs" (entered in the list file, at most five kept, a
//   partly written one deleted) and logs the stack with symbols. The system
//   then ends the process. A dump can take minutes on a busy machine: the
//   dead bars must not stay on screen over Explorer's taskbar meanwhile.
//
// The switches are process-wide atomics; the handlers run on whatever thread
// failed.

#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/crash_report.h"
#include "base/result.h"
#include "base/time_limit.h"

struct _EXCEPTION_POINTERS;
struct _EXCEPTION_RECORD;
typedef struct HWND__* HWND;

namespace crash {

// The copy of `SaveCrashReports`, its settings listener, the vectored
// handler first in the chain, the filter, and a stack guarantee of 128 KiB
// for the calling (UI) thread. Once, after the log files are open.
void install_handlers();

long vectored_exception_handler(_EXCEPTION_POINTERS* pointers);
long unhandled_exception_filter(_EXCEPTION_POINTERS* pointers);
void fatal_error_hook(std::string_view message, const std::source_location& where);

// The description of an exception ("Access violation (0xc0000005) at
// ntdll.dll+0x1a2b, writing address 0x18").
std::string describe_exception(const _EXCEPTION_RECORD& record);
// "module.dll+0x1a2b" for a code address, or the address alone.
std::string module_offset(std::uint64_t address);

// Where a crash dump goes: "crash_<time stamp>_<process id>.dmp" in the
// folder.
std::string dump_path(const std::string& logs_folder);
struct DumpOutcome {
    std::string path;
    // The system's error text when the dump was not written.
    std::optional<std::string> error;
};
// A new file that the system deletes when its handle closes (also when the
// process dies while writing it), until it is kept.
class PendingFile {
public:
    // Creates (or empties) the file for writing, shared with nobody.
    static tlx::Result<PendingFile> create(const std::string& path);
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    // Closes it: the file goes unless it was kept.
    ~PendingFile();

    void* handle() const { return handle_; }
    // The file stays when its handle closes.
    tlx::Result<void> keep();
    // Closes it now (the file goes unless it was kept).
    void discard();

private:
    PendingFile() = default;
    void* handle_ = nullptr;
    bool deleted_on_close_ = false;
    // Where the system cannot delete on close: deleted by name instead.
    std::string path_;
};

// Writes a minidump of this process (with the exception, when given) into
// the folder, whose list file then names it with its id. The listed dumps
// already there are thinned out first so that at most five stay. A file
// that could not be written completely is deleted again, also when the
// process dies while writing it.
DumpOutcome write_dump(const std::string& logs_folder, _EXCEPTION_POINTERS* pointers);

// The visible top-level windows of this process, in Z order.
std::vector<HWND> visible_windows_of_process();
// Hides the windows for good: their procedure becomes the system's (nothing
// of the failed program runs for them again), the calling thread's are
// hidden at once, the other threads' when those next take messages, waited
// for up to `hide_answer_limit` in all. The number still visible then (a
// thread that takes no messages keeps its windows).
std::size_t hide_windows(const std::vector<HWND>& windows);
inline tlx::TimeLimit hide_answer_limit{2000};

// What the crash path does outside the process's own state; tests replace
// it (`set_steps`).
struct Steps {
    // The program's own windows (its bars) hidden: before a dump, which can
    // take minutes.
    std::function<void()> hide_own_windows;
    // The windows hidden for virtual desktops, shown again.
    std::function<void()> show_hidden_windows;
    std::function<bool()> restore_explorer_taskbar;
    // The dialog (text, caption, flags), shown from a thread of its own; the
    // button chosen.
    std::function<int(const std::string& text, const std::string& caption, std::uint32_t flags)> show_dialog;
    // A new instance on this run's data folder: none when it started, else
    // the error text.
    std::function<std::optional<std::string>()> start_new_instance;
    // The folder crash dumps go to.
    std::function<std::string()> logs_folder;
    // `write_dump`.
    std::function<DumpOutcome(const std::string& logs_folder, _EXCEPTION_POINTERS* pointers)> write_dump;
    std::function<void(std::uint32_t code)> end_process;
};
Steps real_steps();
// Replaces the steps (for the whole process); an empty `Steps` puts the
// real ones back.
void set_steps(Steps steps);

// The switches, for tests.
bool saving_reports();
void set_saving_reports(bool on);
// Every switch cleared and the report count back at 0, the handlers'
// functions resolved as installing resolves them; tests only.
void reset_for_tests();

// The vectored handler alone, added first in the chain (tests add it for a
// while): the handle to remove it with.
void* add_vectored_handler();
void remove_vectored_handler(void* handle);

// The self-test's failure: an access violation (writing address 0x18) on
// the calling thread.
void raise_test_access_violation();

// The text of a stack trace from the calling thread, with symbols where
// they can be found ("unsupported backtrace" when none can be taken).
std::string current_stack_trace();

}  // namespace crash
