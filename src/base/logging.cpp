#include "base/logging.h"

#include <windows.h>

#include <deque>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

namespace logging {

namespace {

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

LocalTime local_now() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return LocalTime{st.wYear, st.wMonth, st.wDayOfWeek, st.wDay,
                     st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

using SinkList = std::vector<std::shared_ptr<LogSink>>;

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

void log(LogLevel level, std::string text) {
    auto& s = state();
    std::unique_lock guard(s.lock);
    if (level < s.min_level) return;
    LogRecord record{std::move(text), local_now(), level};
    if (s.sinks.empty()) {
        if (s.backlog.size() >= backlog_limit) s.backlog.pop_front();
        s.backlog.push_back(std::move(record));
        return;
    }
    const SinkList sinks = snapshot_sinks(s);
    guard.unlock();
    for (const auto& sink : sinks) sink->write(record);
}

void log_str(LogLevel level, std::string_view text) {
    if (!enabled(level)) return;
    log(level, std::string(text));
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

std::string format_record(const LogRecord& record) {
    const SYSTEMTIME st{record.time.year,   record.time.month,  record.time.day_of_week,
                        record.time.day,    record.time.hour,   record.time.minute,
                        record.time.second, record.time.milliseconds};
    wchar_t date[128] = {};
    wchar_t time[128] = {};
    std::string date_text, time_text;
    if (GetDateFormatEx(nullptr, DATE_SHORTDATE, &st, nullptr, date, 128, nullptr) != 0)
        date_text = tlx::to_utf8_until_nul(date, 128);
    if (GetTimeFormatEx(nullptr, 0, &st, nullptr, time, 128) != 0)
        time_text = tlx::to_utf8_until_nul(time, 128);
    std::string line = "[";
    line += date_text;
    line += ' ';
    line += time_text;
    line += "] ";
    line += level_name(record.level);
    line += ": ";
    line += record.text;
    return line;
}

std::string trace_line(std::int64_t unix_milliseconds, std::string_view text) {
    if (unix_milliseconds < 0) unix_milliseconds = 0;
    return fmt::format("{}.{:03} {}\n", unix_milliseconds / 1000, unix_milliseconds % 1000, text);
}

void trace(std::string_view text) {
    const auto path = paths::environment_variable(L"TALLOWIN_TRACE");
    if (!path || path->empty()) return;

    HANDLE file = CreateFileW(path->c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;

    using PreciseTime = VOID(WINAPI*)(LPFILETIME);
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
    const std::int64_t unix_ms = ticks < epoch_1970 ? 0 : (ticks - epoch_1970) / 10000;

    const std::string line = trace_line(unix_ms, text);
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

FileLogSink::FileLogSink(std::string path) : path_(std::move(path)) {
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
    std::string line = format_record(record);
    line += "\r\n\r\n";
    std::lock_guard guard(lock_);
    if (!file_) return;
    DWORD written = 0;
    WriteFile(static_cast<HANDLE>(file_), line.data(), static_cast<DWORD>(line.size()), &written,
              nullptr);
}

void DebuggerLogSink::write(const LogRecord& record) {
    std::wstring line = tlx::to_wide(format_record(record));
    line += L"\r\n";
    OutputDebugStringW(line.c_str());
}

void reset_for_tests() {
    std::vector<std::pair<SinkId, std::shared_ptr<LogSink>>> released;
    auto& s = state();
    std::lock_guard guard(s.lock);
    released.swap(s.sinks);
    s.backlog.clear();
    s.min_level = debug;
}

std::size_t backlog_size() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.backlog.size();
}

}  // namespace logging
