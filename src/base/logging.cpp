/*
 * Keeps one process-wide log state behind a mutex: the minimum level, the attached sinks by id,
 * and a bounded backlog that holds records while no sink is attached and that add_sink can replay.
 * log filters and builds a record under the lock, copies the sink list and writes to the sinks
 * outside it. The urgent path only tries the locks, formats the line start into stack buffers and
 * writes under the lock without using the heap; set_urgent_only routes every later call that way.
 * trace is independent, appending a timestamped line to a file named by an environment variable.
 */
#include "base/logging.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

namespace logging {

namespace {

// Past this many backlog records the oldest is dropped, so logging before any sink is attached
// stays bounded.
constexpr std::size_t backlog_limit = 1000;

struct LogState {
    std::mutex lock;
    LogLevel min_level = debug;
    std::vector<std::pair<SinkId, std::shared_ptr<LogSink>>> sinks;
    SinkId next_id = 1;
    std::deque<LogRecord> backlog;
};

LogState& state() {
    // Never destroyed: threads may log while the process exits.
    static LogState* s = new LogState;
    return *s;
}

// log reads it without the lock, so once the crash path sets it, no call blocks on the mutex.
std::atomic<bool> urgent_mode{false};

// Takes the lock only when it is free, trying a few times with a yield in
// between: a holder that does not come back (it failed while holding it)
// costs a bounded delay, never a hang.
bool try_lock_briefly(std::mutex& lock) {
    // The first eight attempts only give up the time slice and later ones sleep, so a stuck holder
    // costs at most forty tries.
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (lock.try_lock()) return true;
        Sleep(attempt < 8 ? 0 : 1);
    }
    return false;
}

// Appends as much of `text` as fits; the new length.
std::size_t append_cut(char* buffer, std::size_t size, std::size_t length, std::string_view text) {
    // Guards length > size so that the subtraction cannot wrap. With size 10 and length 8, a
    // 2-byte text fits whole and a 5-byte one is cut to 2.
    const std::size_t room = length < size ? size - length : 0;
    const std::size_t taken = text.size() < room ? text.size() : room;
    for (std::size_t i = 0; i < taken; ++i) buffer[length + i] = text[i];
    return length + taken;
}

// A wide text of the system (at most `count` units, up to its NUL) as UTF-8
// appended to the buffer; the new length.
std::size_t append_wide(char* buffer, std::size_t size, std::size_t length, const wchar_t* text, int count) {
    // Counts units up to count or the first NUL, since the caller's arrays are zero-filled.
    int units = 0;
    while (units < count && text[units] != 0) ++units;
    // WideCharToMultiByte treats a zero output size as a size query, so a full buffer returns
    // before the call.
    if (units == 0 || length >= size) return length;
    const int written = WideCharToMultiByte(CP_UTF8, 0, text, units, buffer + length,
                                            static_cast<int>(size - length), nullptr, nullptr);
    // A conversion that fails, for example for lack of room, adds nothing to the length.
    return length + (written > 0 ? static_cast<std::size_t>(written) : 0);
}

// Stack space for the line start; append_cut and append_wide drop whatever does not fit.
constexpr std::size_t record_start_capacity = 1024;

LocalTime local_now() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return LocalTime{st.wYear, st.wMonth, st.wDayOfWeek, st.wDay,
                     st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

using SinkList = std::vector<std::shared_ptr<LogSink>>;

// Copies the shared pointers so that each sink stays alive while it is written after the lock is
// released, even if remove_sink runs meanwhile.
SinkList snapshot_sinks(const LogState& s) {
    SinkList out;
    out.reserve(s.sinks.size());
    for (const auto& entry : s.sinks) out.push_back(entry.second);
    return out;
}

}  // namespace

std::string_view level_name(LogLevel level) {
    switch (level) {
        case debug: return "Debug";
        case info: return "Info";
        case warning: return "Warning";
        case error: return "Error";
        case fatal: return "Fatal";
        default: return "";
    }
}

void LogSink::write_urgent(LogLevel level, const LocalTime& time, std::string_view text) {
    write(LogRecord{std::string(text), time, level});
}

void log(LogLevel level, std::string text) {
    // In urgent mode, even ordinary calls only try the lock, since its holder may never return.
    if (urgent_mode.load()) {
        log_urgent(level, text);
        return;
    }
    auto& s = state();
    std::unique_lock guard(s.lock);
    // The level is checked before the clock is read, so a filtered record costs only the lock.
    if (level < s.min_level) return;
    LogRecord record{std::move(text), local_now(), level};
    if (s.sinks.empty()) {
        if (s.backlog.size() >= backlog_limit) s.backlog.pop_front();
        s.backlog.push_back(std::move(record));
        return;
    }
    // Writing outside the lock means concurrent loggers contend only for the copy, not for each
    // sink's write.
    const SinkList sinks = snapshot_sinks(s);
    guard.unlock();
    for (const auto& sink : sinks) sink->write(record);
}

// Checks the level before the text is copied, so a filtered call allocates nothing.
void log_str(LogLevel level, std::string_view text) {
    if (!enabled(level)) return;
    log(level, std::string(text));
}

bool log_urgent(LogLevel level, std::string_view text) {
    auto& s = state();
    // Gives up instead of waiting, for example when the thread that failed inside log still holds
    // the lock.
    if (!try_lock_briefly(s.lock)) return false;
    // The sinks are written under the log's lock: copying the list would
    // ask the heap.
    std::lock_guard guard(s.lock, std::adopt_lock);
    // Unlike log, nothing goes to the backlog, because keeping the record would need the heap.
    if (level < s.min_level || s.sinks.empty()) return false;
    const LocalTime time = local_now();
    for (const auto& entry : s.sinks) entry.second->write_urgent(level, time, text);
    return true;
}

void set_urgent_only() {
    urgent_mode.store(true);
}

bool urgent_only() {
    return urgent_mode.load();
}

bool enabled(LogLevel level) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return level >= s.min_level;
}

void set_min_level(LogLevel level) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.min_level = level;
}

LogLevel min_level() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.min_level;
}

// Ids start at 1 and only grow, and reset_for_tests keeps the counter, so an id is never reused.
// With replay, the whole backlog goes to every sink attached at that moment, outside the lock;
// without it, the backlog waits for a later replay.
SinkId add_sink(std::shared_ptr<LogSink> sink, bool replay) {
    auto& s = state();
    std::unique_lock guard(s.lock);
    const SinkId id = s.next_id++;
    s.sinks.emplace_back(id, std::move(sink));
    std::deque<LogRecord> taken;
    if (replay) taken.swap(s.backlog);
    const SinkList sinks = snapshot_sinks(s);
    guard.unlock();
    for (const auto& record : taken)
        for (const auto& each : sinks) each->write(record);
    return id;
}

void remove_sink(SinkId id) {
    // Declared before the guard, so a sink whose last owner this is gets destroyed after the lock
    // is released.
    std::shared_ptr<LogSink> released;
    auto& s = state();
    std::lock_guard guard(s.lock);
    for (auto it = s.sinks.begin(); it != s.sinks.end(); ++it) {
        if (it->first == id) {
            released = std::move(it->second);  // released after the lock
            s.sinks.erase(it);
            break;
        }
    }
}

std::size_t format_record_start(LogLevel level, const LocalTime& time, char* buffer, std::size_t size) {
    // The record's fields go back into a SYSTEMTIME, in its field order, for the locale
    // formatters.
    const SYSTEMTIME st{time.year, time.month, time.day_of_week, time.day,
                        time.hour, time.minute, time.second, time.milliseconds};
    wchar_t date[128] = {};
    wchar_t clock[128] = {};
    // A null locale name uses the user's formats. A failed date or time leaves that field empty
    // but keeps the separators, giving for example "[ ] Info: ".
    std::size_t length = append_cut(buffer, size, 0, "[");
    if (GetDateFormatEx(nullptr, DATE_SHORTDATE, &st, nullptr, date, 128, nullptr) != 0)
        length = append_wide(buffer, size, length, date, 128);
    length = append_cut(buffer, size, length, " ");
    if (GetTimeFormatEx(nullptr, 0, &st, nullptr, clock, 128) != 0)
        length = append_wide(buffer, size, length, clock, 128);
    length = append_cut(buffer, size, length, "] ");
    length = append_cut(buffer, size, length, level_name(level));
    return append_cut(buffer, size, length, ": ");
}

std::string format_record(const LogRecord& record) {
    char start[record_start_capacity];
    const std::size_t length = format_record_start(record.level, record.time, start, sizeof start);
    std::string line(start, length);
    line += record.text;
    return line;
}

std::string trace_line(std::int64_t unix_milliseconds, std::string_view text) {
    // Negative times clamp to 0 so that neither part comes out negative. For example, 1234567
    // gives "1234.567 text\n".
    if (unix_milliseconds < 0) unix_milliseconds = 0;
    return fmt::format("{}.{:03} {}\n", unix_milliseconds / 1000, unix_milliseconds % 1000, text);
}

void trace(std::string_view text) {
    // Opening and closing the file for each line hands every line to the system before the next
    // step.
    const auto path = paths::environment_variable(L"TALLOWIN_TRACE");
    if (!path || path->empty()) return;

    // With FILE_APPEND_DATA alone, each WriteFile lands at the end, and the wide sharing lets
    // other processes append to the same file.
    HANDLE file = CreateFileW(path->c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;

    using PreciseTime = VOID(WINAPI*)(LPFILETIME);
    // Looked up once, falling back to GetSystemTimeAsFileTime when kernel32 lacks the precise
    // call.
    static const auto precise = reinterpret_cast<PreciseTime>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime"));
    FILETIME ft;
    if (precise)
        precise(&ft);
    else
        GetSystemTimeAsFileTime(&ft);
    const std::int64_t ticks =
        (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    constexpr std::int64_t epoch_1970 = 116444736000000000LL;  // 100 ns units since 1601
    // Dividing by 10000 turns 100 ns ticks into milliseconds, and a clock before 1970 gives 0.
    const std::int64_t unix_ms = ticks < epoch_1970 ? 0 : (ticks - epoch_1970) / 10000;

    const std::string line = trace_line(unix_ms, text);
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

FileLogSink::FileLogSink(std::string path) : path_(std::move(path)) {
    // Other programs may read or delete the log but not open it for writing. A failed open keeps
    // only the error text and leaves file_ null.
    HANDLE h = CreateFileW(tlx::to_wide(path_).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        open_error_ = files::system_error_text(GetLastError());
        return;
    }
    file_ = h;
}

FileLogSink::~FileLogSink() {
    if (file_) CloseHandle(static_cast<HANDLE>(file_));
}

void FileLogSink::write(const LogRecord& record) {
    // The line is formatted before the sink's lock is taken, so only the write itself is
    // serialized.
    std::string line = format_record(record);
    line += "\r\n\r\n";
    std::lock_guard guard(lock_);
    if (!file_) return;
    DWORD written = 0;
    WriteFile(static_cast<HANDLE>(file_), line.data(), static_cast<DWORD>(line.size()), &written,
              nullptr);
}

// The start goes into a stack buffer before the lock is tried, and the start, text and ending are
// written separately, so nothing is joined on the heap. The text goes in pieces of at most 1 MiB,
// stopping at the first failed or empty write.
void FileLogSink::write_urgent(LogLevel level, const LocalTime& time, std::string_view text) {
    char start[record_start_capacity];
    const std::size_t length = format_record_start(level, time, start, sizeof start);
    if (!try_lock_briefly(lock_)) return;
    std::lock_guard guard(lock_, std::adopt_lock);
    if (!file_) return;
    const HANDLE file = static_cast<HANDLE>(file_);
    DWORD written = 0;
    WriteFile(file, start, static_cast<DWORD>(length), &written, nullptr);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t part = std::min<std::size_t>(text.size() - at, 1u << 20);
        if (!WriteFile(file, text.data() + at, static_cast<DWORD>(part), &written, nullptr) || written == 0) break;
        at += written;
    }
    WriteFile(file, "\r\n\r\n", 4, &written, nullptr);
}

void DebuggerLogSink::write_urgent(LogLevel level, const LocalTime& time, std::string_view text) {
    char start[record_start_capacity];
    const std::size_t length = format_record_start(level, time, start, sizeof start);
    // In pieces through a buffer on the stack, each ending before a UTF-8
    // sequence begins (so that no character is cut in two).
    wchar_t wide[512];
    // Pieces of at most 500 bytes convert to at most 500 UTF-16 units, leaving room for the NUL in
    // 512. If byte 500 is a continuation byte, the cut moves back to the start of its sequence.
    auto pass = [&](std::string_view bytes) {
        while (!bytes.empty()) {
            std::size_t part = std::min<std::size_t>(bytes.size(), 500);
            while (part < bytes.size() && part > 1 && (static_cast<unsigned char>(bytes[part]) & 0xC0) == 0x80) --part;
            const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(part), wide, 511);
            // A failed conversion passes an empty string.
            wide[units > 0 ? units : 0] = 0;
            OutputDebugStringW(wide);
            bytes.remove_prefix(part);
        }
    };
    pass(std::string_view(start, length));
    pass(text);
    OutputDebugStringW(L"\r\n");
}

void DebuggerLogSink::write(const LogRecord& record) {
    // The ordinary path may use the heap, so the whole line is converted at once.
    std::wstring line = tlx::to_wide(format_record(record));
    line += L"\r\n";
    OutputDebugStringW(line.c_str());
}

void reset_for_tests() {
    // Declared before the guard and swapped in under it, so sink destructors run after the lock is
    // released.
    std::vector<std::pair<SinkId, std::shared_ptr<LogSink>>> released;
    auto& s = state();
    std::lock_guard guard(s.lock);
    released.swap(s.sinks);
    s.backlog.clear();
    s.min_level = debug;
    urgent_mode.store(false);
}

std::size_t backlog_size() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.backlog.size();
}

// Blocks until the lock is free and keeps it: log and enabled on other threads wait, while
// log_urgent gives up after its tries.
LockForTests::LockForTests() {
    state().lock.lock();
}

LockForTests::~LockForTests() {
    state().lock.unlock();
}

}  // namespace logging
