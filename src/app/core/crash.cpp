/*
 * Catches the process's failures and records them. A vectored handler logs the first few
 * reportable exceptions from fixed static buffers, without the heap or symbols. The
 * unhandled-exception filter gives the desktop back, writes a minidump and only then logs a
 * symbolised trace; the fatal-error hook does the same for the program's own fatal errors and then
 * offers a restart. The handlers share atomic flags: `report_busy` lets one report at a time use
 * the static buffers, while `desktop_restored` and `dialog_open` keep the give-back to once and
 * the dialog to one at a time. The desktop, dialog, dump and process-ending effects go through the
 * replaceable `Steps`, which `set_steps` swaps. `install_handlers` resolves the module-name
 * functions before any handler can need them.
 */
#include "app/core/crash.h"

#include <windows.h>
#include <dbghelp.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/core/log_files.h"
#include "app/core/version.h"
#include "app/desktops/journal.h"
#include "app/presentation/message_box.h"
#include "app/taskbar/taskbar.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/system_module.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/tray/explorer.h"

#ifndef TALLOWIX_SUPPORT_EMAIL
// The support address printed in the fatal report; the build may define its own.
#define TALLOWIX_SUPPORT_EMAIL "tallowix@example.org"
#endif

namespace crash {

namespace {

// Mirrors the `SaveCrashReports` setting, so the handlers read a flag instead of calling into the
// settings store.
std::atomic<bool> save_reports{false};
// Set by the first give_desktop_back; later calls return at once, and only reset_for_tests clears
// it again.
std::atomic<bool> desktop_restored{false};
// Held while a report fills the static buffers or a dump is written, so two failing threads never
// write into the same storage; a thread that cannot take it skips its report instead of waiting.
std::atomic<bool> report_busy{false};
// Counts every reportable exception the vectored handler sees while saving is on, including those
// skipped as busy; only those numbered 0 to 4 are logged.
std::atomic<std::uint32_t> report_count{0};
// True while the fatal-error dialog is up; a fatal error in that time neither dumps nor opens a
// second dialog.
std::atomic<bool> dialog_open{false};

constexpr std::uint32_t most_reports = 5;
// Frames are walked into a fixed array of this size, so collecting addresses needs no heap.
constexpr std::size_t most_frames = 48;

// Set aside for the handlers, which never ask the heap: used only by the
// holder of `report_busy`.
char report_storage[16384];
// Holds the trace text the vectored handler builds before the report in `report_storage` takes it
// in.
char trace_storage[8192];

// Resolved when the handlers are installed, so that the handlers find them
// without loading anything.
using MappedFileName = DWORD(WINAPI*)(HANDLE, LPVOID, LPWSTR, DWORD);
using StackLimits = VOID(WINAPI*)(PULONG_PTR, PULONG_PTR);
// While null, module_at returns false and modules simply go unnamed.
std::atomic<MappedFileName> mapped_file_name{nullptr};
// When null, current_stack_range falls back to VirtualQuery.
std::atomic<StackLimits> stack_limits{nullptr};

void resolve_functions() {
    // A found name function makes later calls return here; when neither source has it, every call
    // looks again.
    if (mapped_file_name.load()) return;
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Both from Windows 7 and 8 on; psapi has the first on Vista.
    auto found = reinterpret_cast<MappedFileName>(GetProcAddress(kernel, "K32GetMappedFileNameW"));
    if (!found) found = winhelpers::system_function<MappedFileName>("psapi.dll", "GetMappedFileNameW");
    stack_limits.store(reinterpret_cast<StackLimits>(GetProcAddress(kernel, "GetCurrentThreadStackLimits")));
    // Stored after `stack_limits`, since a non-null value here is what makes later calls skip the
    // lookup.
    mapped_file_name.store(found);
}

// The calling thread's stack: its lowest and highest address.
std::pair<DWORD64, DWORD64> current_stack_range() {
    if (const StackLimits limits = stack_limits.load()) {
        ULONG_PTR low = 0;
        ULONG_PTR high = 0;
        limits(&low, &high);
        return {low, high};
    }
    // Without the call (before Windows 8): the stack's reservation up to
    // the end of its committed part that holds this frame.
    MEMORY_BASIC_INFORMATION region{};
    // Queries the region holding `region` itself, a local of this frame, so the answer describes
    // the committed part of the stack around it.
    VirtualQuery(&region, &region, sizeof region);
    return {reinterpret_cast<DWORD64>(region.AllocationBase),
            reinterpret_cast<DWORD64>(region.BaseAddress) + region.RegionSize};
}

// The module holding a code address: the image mapping the address lies in,
// named by its mapped file. No loader lock and no heap: the handler may run
// while another thread holds the one and the other is broken.
bool module_at(std::uint64_t address, std::span<char> name_buffer, ModuleAt& found) {
    // Only mapped images count: an address in heap or stack memory, or an unmapped one, gives
    // false.
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0 ||
        region.Type != MEM_IMAGE || !region.AllocationBase)
        return false;
    // Room for one more character than the 260 passed; only the returned length is read, never a
    // terminator.
    wchar_t path[261];
    DWORD length = 0;
    if (const MappedFileName name_of = mapped_file_name.load())
        length = name_of(GetCurrentProcess(), region.AllocationBase, path, 260);
    if (length == 0) return false;
    // Walks back from the end to the last separator, keeping the file name only: a mapped path
    // ending in `\Windows\System32\kernel32.dll` gives `kernel32.dll`.
    std::size_t start = length;
    while (start > 0 && path[start - 1] != L'\\' && path[start - 1] != L'/') --start;
    // A name too long for the caller's buffer makes the conversion fail, leaving the module
    // unnamed rather than cut short.
    const int written = WideCharToMultiByte(CP_UTF8, 0, path + start, static_cast<int>(length - start),
                                            name_buffer.data(), static_cast<int>(name_buffer.size()), nullptr, nullptr);
    if (written <= 0) return false;
    // The name views `name_buffer`, so it holds only as long as the caller keeps that buffer.
    found.name = std::string_view(name_buffer.data(), static_cast<std::size_t>(written));
    found.base = reinterpret_cast<std::uint64_t>(region.AllocationBase);
    return true;
}

ExceptionFacts facts_of(const EXCEPTION_RECORD& record) {
    ExceptionFacts facts;
    facts.code = record.ExceptionCode;
    facts.address = reinterpret_cast<std::uint64_t>(record.ExceptionAddress);
    // Copies at most EXCEPTION_MAXIMUM_PARAMETERS entries whatever the record claims, so
    // `parameters` cannot be overrun.
    facts.parameter_count = std::min<DWORD>(record.NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS);
    for (std::uint32_t i = 0; i < facts.parameter_count; ++i) facts.parameters[i] = record.ExceptionInformation[i];
    return facts;
}

// The return addresses of the calling thread's stack from a context of it:
// the instruction pointer, then one frame after the other by the unwind
// data of each function (a leaf function without any returns to the address
// on top of the stack). Stops at 48 addresses, at an instruction pointer of
// 0, or where the stack pointer leaves the thread's stack.
std::size_t walk_stack(const CONTEXT& start, std::uint64_t* addresses, std::size_t capacity) {
    // Works on a copy, since the unwind rewrites the context frame by frame.
    CONTEXT context = start;
    const auto [low, high] = current_stack_range();
    std::size_t count = 0;
    while (context.Rip != 0 && count < capacity) {
        addresses[count++] = context.Rip;
        // Checked before anything is read at Rsp, so a wild stack pointer ends the walk instead of
        // faulting again.
        if (context.Rsp < low || context.Rsp + 8 > high) break;
        const DWORD64 before = context.Rsp;
        DWORD64 image_base = 0;
        if (PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr)) {
            void* handler_data = nullptr;
            DWORD64 establisher = 0;
            // UNW_FLAG_NHANDLER only unwinds; no exception or termination handler is looked up or
            // run.
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                             &establisher, nullptr);
        } else {
            // A leaf function keeps its return address on top of the stack, so popping it gives
            // the caller's frame.
            context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
            context.Rsp += 8;
        }
        if (context.Rsp <= before) break;  // no progress: a broken frame
    }
    return count;
}

// dbghelp, from the system folder; only the filter and the fatal-error hook
// use it (loading it and its symbols asks the heap).
struct DbgHelp {
    using SetOptions = DWORD(WINAPI*)(DWORD);
    using Initialize = BOOL(WINAPI*)(HANDLE, PCWSTR, BOOL);
    using FromAddress = BOOL(WINAPI*)(HANDLE, DWORD64, PDWORD64, PSYMBOL_INFOW);
    using LineFromAddress = BOOL(WINAPI*)(HANDLE, DWORD64, PDWORD, PIMAGEHLP_LINEW64);
    using WriteDump = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                    PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);
    // Each pointer is null when dbghelp or the export is missing, and each user checks before
    // calling.
    SetOptions set_options = nullptr;
    Initialize initialize = nullptr;
    FromAddress from_address = nullptr;
    LineFromAddress line_from_address = nullptr;
    WriteDump write_dump = nullptr;
    // Set the first time prepare_symbols runs, before initialising, so symbol set-up is tried once
    // per process even if it fails.
    bool symbols_ready = false;
};

// Serialises every use of dbghelp, whose functions must not run on several threads at once, and
// guards `symbols_ready`.
std::mutex dbghelp_lock;

DbgHelp& dbghelp() {
    // Loaded on first use, not at install, so a process that never fails never loads dbghelp; the
    // static is built once even if two threads arrive together.
    static DbgHelp functions = [] {
        DbgHelp f;
        f.set_options = winhelpers::system_function<DbgHelp::SetOptions>("dbghelp.dll", "SymSetOptions");
        f.initialize = winhelpers::system_function<DbgHelp::Initialize>("dbghelp.dll", "SymInitializeW");
        f.from_address = winhelpers::system_function<DbgHelp::FromAddress>("dbghelp.dll", "SymFromAddrW");
        f.line_from_address =
            winhelpers::system_function<DbgHelp::LineFromAddress>("dbghelp.dll", "SymGetLineFromAddrW64");
        f.write_dump = winhelpers::system_function<DbgHelp::WriteDump>("dbghelp.dll", "MiniDumpWriteDump");
        return f;
    }();
    return functions;
}

void prepare_symbols() {
    DbgHelp& f = dbghelp();
    if (f.symbols_ready) return;
    f.symbols_ready = true;
    // Undecorated names, modules whose symbols load only on their first lookup, and line numbers.
    if (f.set_options) f.set_options(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
    // The executable's folder joins the symbol search path, and TRUE loads the modules already in
    // the process.
    if (f.initialize) f.initialize(GetCurrentProcess(), tlx::to_wide(paths::exe_folder().first).c_str(), TRUE);
}

std::size_t utf8_into(std::wstring_view text, std::span<char> buffer) {
    // An empty text gives 0 without calling the conversion, which would fail on a zero length.
    if (text.empty()) return 0;
    const int written = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), buffer.data(),
                                            static_cast<int>(buffer.size()), nullptr, nullptr);
    // Any failure, such as a buffer too small, also gives 0, so the caller gets an empty view
    // rather than a cut text.
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}

bool symbol_at(std::uint64_t address, std::span<char> name_buffer, std::span<char> file_buffer, SymbolAt& found) {
    DbgHelp& f = dbghelp();
    bool any = false;
    if (f.from_address) {
        // SYMBOL_INFOW ends in a one-character name array; the storage after it gives room for the
        // 512 characters `MaxNameLen` announces.
        alignas(SYMBOL_INFOW) unsigned char storage[sizeof(SYMBOL_INFOW) + 512 * sizeof(wchar_t)] = {};
        auto* symbol = reinterpret_cast<SYMBOL_INFOW*>(storage);
        symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
        symbol->MaxNameLen = 512;
        DWORD64 displacement = 0;
        if (f.from_address(GetCurrentProcess(), address, &displacement, symbol)) {
            // `NameLen` may exceed the room given, so it is clamped before the name is read.
            const std::size_t length = std::min<std::size_t>(symbol->NameLen, 512);
            found.name = std::string_view(name_buffer.data(),
                                          utf8_into(std::wstring_view(symbol->Name, length), name_buffer));
            any = true;
        }
    }
    if (f.line_from_address) {
        IMAGEHLP_LINEW64 line{};
        line.SizeOfStruct = sizeof line;
        DWORD displacement = 0;
        if (f.line_from_address(GetCurrentProcess(), address, &displacement, &line) && line.FileName) {
            found.file = std::string_view(file_buffer.data(), utf8_into(line.FileName, file_buffer));
            found.line = line.LineNumber;
            // A line found with an empty file name does not by itself make the lookup count as
            // found.
            any = any || !found.file.empty();
        }
    }
    return any;
}

// The trace of a context of the calling thread, with symbols.
std::string symbolised_trace(const CONTEXT& context) {
    std::uint64_t addresses[most_frames];
    const std::size_t count = walk_stack(context, addresses, most_frames);
    // No frames happens only when the context's instruction pointer is 0.
    if (count == 0) return "unsupported backtrace";
    // The lock covers symbol set-up and every lookup append_stack makes through symbol_at.
    std::lock_guard guard(dbghelp_lock);
    prepare_symbols();
    // This path allocates, so only the filter, after its dump, and the fatal hook use it.
    std::vector<char> storage(32768);
    ReportText text(storage);
    append_stack(text, std::span(addresses, count), &module_at, &symbol_at);
    return std::string(text.view());
}

Steps& current_steps() {
    // Built from real_steps on first use; install_handlers touches it so that a handler never
    // builds it.
    static Steps steps = real_steps();
    return steps;
}

// Plain WINAPI entries, so the exported handlers keep their own signatures and tests can call them
// directly.
LONG WINAPI vectored_entry(EXCEPTION_POINTERS* pointers) {
    return vectored_exception_handler(pointers);
}

LONG WINAPI filter_entry(EXCEPTION_POINTERS* pointers) {
    return unhandled_exception_filter(pointers);
}

// Once per process: the program's windows go, and what it hid comes back.
void give_desktop_back() {
    // The first caller, from any thread, is the only one that runs the steps.
    if (desktop_restored.exchange(true)) return;
    Steps& steps = current_steps();
    // The program's own windows go first, before Explorer's taskbar is shown again.
    if (steps.hide_own_windows) steps.hide_own_windows();
    if (steps.show_hidden_windows) steps.show_hidden_windows();
    if (steps.restore_explorer_taskbar) steps.restore_explorer_taskbar();
}

DumpOutcome dump_with_steps(_EXCEPTION_POINTERS* pointers) {
    Steps& steps = current_steps();
    // The folder is always asked for; without a dump step the real writer is used.
    const std::string folder = steps.logs_folder();
    return steps.write_dump ? steps.write_dump(folder, pointers) : write_dump(folder, pointers);
}

}  // namespace

std::vector<HWND> visible_windows_of_process() {
    std::vector<HWND> found;
    // Top-level windows only; the capture-less lambda becomes the callback and the vector travels
    // through the LPARAM.
    EnumWindows(
        [](HWND window, LPARAM out) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            if (pid == GetCurrentProcessId() && IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND>*>(out)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::size_t hide_windows(const std::vector<HWND>& windows) {
    // The no-move, no-size and no-z-order flags make each call a pure hide, and SWP_NOSENDCHANGING
    // skips WM_WINDOWPOSCHANGING.
    constexpr UINT flags = SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                           SWP_NOOWNERZORDER | SWP_NOSENDCHANGING;
    const DWORD thread = GetCurrentThreadId();
    std::vector<HWND> elsewhere;
    for (HWND window : windows) {
        // The program's state is broken: its procedures must not run again,
        // for the hide or after.
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
        if (GetWindowThreadProcessId(window, nullptr) == thread) {
            SetWindowPos(window, nullptr, 0, 0, 0, 0, flags);
        } else {
            // Not waited for here: the owner may be the one that failed.
            SetWindowPos(window, nullptr, 0, 0, 0, 0, flags | SWP_ASYNCWINDOWPOS);
            elsewhere.push_back(window);
        }
    }
    // A thread answers a message sent after the hide once it has taken the
    // hide; where the system posts the hide behind it, the next answer
    // comes after it.
    const ULONGLONG end = GetTickCount64() + hide_answer_limit.milliseconds();
    for (HWND window : elsewhere) {
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (!IsWindowVisible(window) || now >= end) break;
            DWORD_PTR ignored = 0;
            // A timeout or a hung thread ends the wait for this window; the time left goes to the
            // next one.
            if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(end - now), &ignored))
                break;
            // Still visible after an answer: the hide may be queued behind it, so wait a moment
            // and ask again.
            if (IsWindowVisible(window)) Sleep(1);
        }
    }
    // Returns how many of the given windows are still visible, 0 when every hide took.
    return static_cast<std::size_t>(
        std::count_if(windows.begin(), windows.end(), [](HWND window) { return IsWindowVisible(window) != FALSE; }));
}

Steps real_steps() {
    Steps steps;
    steps.hide_own_windows = [] { (void)hide_windows(visible_windows_of_process()); };
    steps.show_hidden_windows = [] { virtual_desktops::show_journaled_windows_now(); };
    steps.restore_explorer_taskbar = [] { return explorer::restore_explorer_taskbar(); };
    steps.show_dialog = [](const std::string& text, const std::string& caption, std::uint32_t flags) {
        return message_box::show_apart(text, caption, flags);
    };
    steps.start_new_instance = [] { return taskbar::start_new_instance(); };
    steps.logs_folder = [] { return paths::data_file_path("Logs"); };
    steps.write_dump = [](const std::string& folder, _EXCEPTION_POINTERS* pointers) {
        return write_dump(folder, pointers);
    };
    steps.end_process = [](std::uint32_t code) {
        // TerminateProcess skips the exit work of the loaded modules; ExitProcess is reached only
        // if that call returns.
        TerminateProcess(GetCurrentProcess(), code);
        ExitProcess(code);
    };
    return steps;
}

void set_steps(Steps steps) {
    // A record without `end_process` brings back the real steps, so passing an empty `Steps`
    // resets.
    current_steps() = steps.end_process ? std::move(steps) : real_steps();
}

bool saving_reports() {
    return save_reports.load();
}

void set_saving_reports(bool on) {
    save_reports.store(on);
}

void reset_for_tests() {
    // As installing leaves them: the handlers called straight from a test
    // must find the functions they look modules up with.
    resolve_functions();
    save_reports.store(false);
    desktop_restored.store(false);
    report_busy.store(false);
    report_count.store(0);
    dialog_open.store(false);
}

void* add_vectored_handler() {
    // Resolved before the handler exists, so the handler never has to look the functions up
    // itself.
    resolve_functions();
    // 1 puts this handler first among vectored handlers; the returned handle is what
    // remove_vectored_handler takes.
    return AddVectoredExceptionHandler(1, &vectored_entry);
}

void remove_vectored_handler(void* handle) {
    if (handle) RemoveVectoredExceptionHandler(handle);
}

void install_handlers() {
    // Functions and steps are made ready before any handler can run, and the setting is read
    // before the handlers are added.
    resolve_functions();
    current_steps();
    save_reports.store(zq_settings::with([](const zq_settings::Settings& s) { return s.save_crash_reports; }));
    // Keeps the flag in step with the setting while the process runs.
    zq_settings::subscribe([](zq_settings::SettingId code) {
        if (code == zq_settings::SettingId::SaveCrashReports)
            save_reports.store(zq_settings::with([](const zq_settings::Settings& s) { return s.save_crash_reports; }));
    });
    // The vectored handler sees each exception first, handled later or not; the filter sees only
    // those no frame handled.
    AddVectoredExceptionHandler(1, &vectored_entry);
    SetUnhandledExceptionFilter(&filter_entry);
    // Reserves 128 KiB of the calling thread's stack for handling a stack overflow, so the
    // handlers have room to run.
    ULONG guarantee = 128 * 1024;
    SetThreadStackGuarantee(&guarantee);
}

long vectored_exception_handler(_EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    // Non-reportable codes and a switched-off setting leave before the counter moves.
    if (!is_reportable(record.ExceptionCode) || !save_reports.load()) return EXCEPTION_CONTINUE_SEARCH;
    // Counted before the busy check, so an exception skipped as busy still uses up one of the
    // five.
    if (report_count.fetch_add(1) >= most_reports) return EXCEPTION_CONTINUE_SEARCH;
    if (report_busy.exchange(true)) return EXCEPTION_CONTINUE_SEARCH;

    ReportText trace(trace_storage);
    // After a stack overflow the walk would need stack that is gone, so the trace is a fixed text.
    if (record.ExceptionCode == stack_overflow) {
        trace.append(stack_overflow_trace);
    } else {
        std::uint64_t addresses[most_frames];
        const std::size_t count = walk_stack(*pointers->ContextRecord, addresses, most_frames);
        // No symbol lookup here: only module names and offsets, which need neither dbghelp nor the
        // heap.
        append_stack(trace, std::span(addresses, count), &module_at, nullptr);
    }
    ReportText report(report_storage);
    append_exception_report(report, facts_of(record), GetCurrentThreadId(), trace.view(), &module_at);
    logging::log_urgent(logging::error, report.view());
    report_busy.store(false);
    // Always continues the search: a report never changes how the exception is handled.
    return EXCEPTION_CONTINUE_SEARCH;
}

long unhandled_exception_filter(_EXCEPTION_POINTERS* pointers) {
    // The failing thread may hold the log's lock: from now on no record
    // waits for it.
    logging::set_urgent_only();
    // The desktop comes back first, even when reports are off.
    give_desktop_back();
    // The flag is taken and not handed back, so no vectored report starts during crash handling; a
    // report already running makes the filter skip its own.
    if (report_busy.exchange(true) || !save_reports.load()) return EXCEPTION_CONTINUE_SEARCH;

    ReportText report(report_storage);
    report.append("Tallowin crashed: ");
    append_description(report, facts_of(*pointers->ExceptionRecord), &module_at);
    report.append("\r\nVersion: ");
    report.append(app::version);
    logging::log_urgent(logging::fatal, report.view());

    const DumpOutcome dump = dump_with_steps(pointers);
    logging::log_urgent(logging::fatal, dump.error ? fmt::format("Crash dump: not written ({})", *dump.error)
                                                   : fmt::format("Crash dump: {}", dump.path));
    // Symbols last: loading them may fail in turn, and the dump is safe by
    // now.
    logging::log_urgent(logging::fatal, symbolised_trace(*pointers->ContextRecord));
    // Continuing the search leaves the process to end as for any unhandled exception.
    return EXCEPTION_CONTINUE_SEARCH;
}

std::string dump_path(const std::string& logs_folder) {
    SYSTEMTIME t;
    // Local time plus the process id, so two processes failing in the same moment write separate
    // files, as in crash_<stamp>_1234.dmp.
    GetLocalTime(&t);
    const logging::LocalTime local{t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond,
                                   t.wMilliseconds};
    return paths::join(logs_folder,
                       fmt::format("crash_{}_{}.dmp", logger::time_stamp(local), GetCurrentProcessId()));
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), deleted_on_close_(other.deleted_on_close_) {}

PendingFile::~PendingFile() {
    // Closing the only handle of a file still marked for deletion removes the file.
    if (handle_) CloseHandle(handle_);
}

namespace {
bool set_delete_on_close(HANDLE file, bool on) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = on ? TRUE : FALSE;
    // Marks or unmarks the file for deletion when its last handle closes; the handle needs DELETE
    // access.
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}
}  // namespace

tlx::Result<PendingFile> PendingFile::create(const std::string& path) {
    // No sharing, so this handle is the file's only one; CREATE_ALWAYS replaces an older file of
    // the same name.
    HANDLE file = CreateFileW(tlx::to_wide(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return files::last_error();
    PendingFile pending;
    pending.handle_ = file;
    if (!set_delete_on_close(file, true)) {
        // Deleted by name when it is not kept.
        pending.path_ = path;
    } else {
        pending.deleted_on_close_ = true;
    }
    return pending;
}

tlx::Result<void> PendingFile::keep() {
    // Unmarks the file when it was marked; the path is forgotten so that discard then only closes.
    if (deleted_on_close_ && !set_delete_on_close(handle_, false)) return files::last_error();
    deleted_on_close_ = false;
    path_.clear();
    return {};
}

void PendingFile::discard() {
    // Closed first, since the file opened without sharing could not be deleted by name while this
    // handle is open.
    if (handle_) CloseHandle(std::exchange(handle_, nullptr));
    if (!path_.empty()) DeleteFileW(tlx::to_wide(path_).c_str());
    path_.clear();
}

DumpOutcome write_dump(const std::string& logs_folder, _EXCEPTION_POINTERS* pointers) {
    // The path is set before anything is tried, so a failure still reports where the dump would
    // have gone.
    DumpOutcome outcome{dump_path(logs_folder), std::nullopt};
    (void)files::create_folders(logs_folder);
    logger::make_room_for_crash_dump(logs_folder);
    // The id goes into the dump's comment stream and, on success, into the record of created
    // files, tying the two together.
    const std::string id = logger::new_file_id();

    std::lock_guard guard(dbghelp_lock);
    const DbgHelp& f = dbghelp();
    // Without dbghelp's writer the outcome carries the text of ERROR_PROC_NOT_FOUND, and no file
    // is created.
    if (!f.write_dump) {
        outcome.error = files::system_error_text(ERROR_PROC_NOT_FOUND);
        return outcome;
    }
    // Until the dump is complete the file goes with its handle: a process
    // that dies while writing leaves nothing half-written behind.
    auto file = PendingFile::create(outcome.path);
    if (!file) {
        outcome.error = file.error().message;
        return outcome;
    }
    const std::string comment = std::string(logger::crash_comment_start) + id;
    MINIDUMP_USER_STREAM stream{};
    stream.Type = CommentStreamA;
    stream.BufferSize = static_cast<ULONG>(comment.size() + 1);  // the NUL counts
    stream.Buffer = const_cast<char*>(comment.c_str());
    MINIDUMP_USER_STREAM_INFORMATION streams{1, &stream};
    // FALSE: the exception pointers lie in this process, so dbghelp reads them directly.
    MINIDUMP_EXCEPTION_INFORMATION exception{GetCurrentThreadId(), pointers, FALSE};
    // Without pointers, as from the fatal hook, the dump gets no exception stream.
    if (!f.write_dump(GetCurrentProcess(), GetCurrentProcessId(), file->handle(), MiniDumpWithThreadInfo,
                      pointers ? &exception : nullptr, &streams, nullptr)) {
        outcome.error = files::system_error_text(GetLastError());
        // A failed dump is deleted, by its mark or by name.
        file->discard();
        return outcome;
    }
    if (auto kept = file->keep(); !kept) {
        outcome.error = kept.error().message;
        file->discard();
        return outcome;
    }
    file->discard();  // closes it, kept
    // Recorded only once the file is kept and closed.
    logger::record_created_file(outcome.path, id);
    return outcome;
}

std::string describe_exception(const _EXCEPTION_RECORD& record) {
    // Resolved here so the description names modules even before install_handlers has run; the
    // next two functions do the same.
    resolve_functions();
    char storage[1024];
    ReportText text(storage);
    append_description(text, facts_of(record), &module_at);
    return std::string(text.view());
}

std::string module_offset(std::uint64_t address) {
    resolve_functions();
    char storage[300];
    ReportText text(storage);
    append_module_offset(text, address, &module_at);
    return std::string(text.view());
}

std::string current_stack_trace() {
    resolve_functions();
    CONTEXT context{};
    // The context is this function's own, so the trace starts inside it.
    RtlCaptureContext(&context);
    return symbolised_trace(context);
}

void fatal_error_hook(std::string_view message, const std::source_location& where) {
    Steps& steps = current_steps();
    // Taken before the dump, while the failing call's frames are still the ones on this stack.
    const std::string stack = current_stack_trace();

    // A dump of the first fatal error, while nothing else is being written.
    std::string dump;
    // `report_busy` is tested last, so a dump skipped for the earlier reasons never takes it.
    if (save_reports.load() && !dialog_open.load() && !report_busy.exchange(true)) {
        // The dump can take minutes: the broken bars go, and the desktop is
        // given back, before it.
        give_desktop_back();
        // No exception record here, so the dump carries no exception stream.
        const DumpOutcome written = dump_with_steps(nullptr);
        logging::log(logging::fatal, written.error ? fmt::format("Crash dump: not written ({})", *written.error)
                                                   : fmt::format("Crash dump: {}", written.path));
        // The report names the dump only when one was written.
        if (!written.error) dump = written.path;
        report_busy.store(false);
    }

    FatalReport facts;
    facts.message = message;
    facts.file = where.file_name();
    facts.line = where.line();
    facts.column = where.column();
    facts.support_address = TALLOWIX_SUPPORT_EMAIL;
    facts.dump_path = dump;
    facts.stack = stack;
    const std::string report = fatal_report_text(facts);
    logging::log(logging::error, report);

    if (dialog_open.exchange(true)) return;  // a fatal error while the dialog is up: logged only
    // Yes asks for a restart; No, or a restart that fails, returns to the caller and lets a later
    // fatal error show the dialog again.
    const int answer = steps.show_dialog(dialog_text(report), "Tallowix Error", MB_YESNO | MB_ICONWARNING);
    if (answer == IDYES) {
        // Explorer's taskbar and the journaled windows come back before a new instance is started.
        if (steps.restore_explorer_taskbar) steps.restore_explorer_taskbar();
        if (steps.show_hidden_windows) steps.show_hidden_windows();
        const std::optional<std::string> failed = steps.start_new_instance();
        if (!failed) {
            logging::log(logging::fatal, "User restarted Tallowin due to an exception.");
            // Ends with code 1 once the new instance has started.
            steps.end_process(1);
            return;
        }
        logging::log(logging::error, *failed);
        steps.show_dialog(*failed + "\r\n\r\nTallowix ends now.", "Tallowix", MB_OK | MB_ICONWARNING);
    }
    dialog_open.store(false);
}

void raise_test_access_violation() {
    // An address the compiler cannot see through, so that the store stays a
    // store.
    volatile std::uintptr_t where = 0x18;
    *reinterpret_cast<volatile int*>(where) = 1;
}

}  // namespace crash
#undef TALLOWIX_SUPPORT_EMAIL
