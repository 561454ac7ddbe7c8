#pragma once
// The process-wide leveled log and the start-up trace.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace logging {

using LogLevel = std::uint32_t;
inline constexpr LogLevel debug = 1;
inline constexpr LogLevel info = 2;
inline constexpr LogLevel warning = 3;
inline constexpr LogLevel error = 4;
inline constexpr LogLevel fatal = 5;

// "Debug", "Info", "Warning", "Error", "Fatal"; an unknown level gives "".
std::string_view level_name(LogLevel level);

// The local time a record was made (the fields of a SYSTEMTIME).
struct LocalTime {
    std::uint16_t year = 0, month = 0, day_of_week = 0, day = 0;
    std::uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
};

struct LogRecord {
    std::string text;
    LocalTime time;
    LogLevel level = info;
};

// A destination of records. `write` is called on the logging thread, possibly
// from several threads at once; an implementation guards its own state and
// never logs from inside `write`.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
    // An urgent record (see `log_urgent`): written without waiting for a
    // lock and, in the program's own sinks, without asking the heap for
    // memory. This default hands a copy to `write`.
    virtual void write_urgent(LogLevel level, const LocalTime& time, std::string_view text);
};

void log(LogLevel level, std::string text);
void log_str(LogLevel level, std::string_view text);

// A record from a place where waiting for a lock or asking the heap for
// memory is not safe (an exception handler: the failing code may hold the
// log's lock, or the heap may be what failed). The log's lock and each
// sink's own are only tried, a few times; the text is not copied and goes
// to the sinks that are attached (none: it is lost, not kept for later).
// Whether the sinks got it: false below the minimum level, without a sink,
// or while a lock stays taken.
bool log_urgent(LogLevel level, std::string_view text);
// From now on every record goes the urgent way (the crash path switches it
// on once the process is failing). For the rest of the process.
void set_urgent_only();
bool urgent_only();

// Whether a record of this level would be kept (for callers that want to skip
// composing an expensive text).
bool enabled(LogLevel level);

void set_min_level(LogLevel level);
LogLevel min_level();

using SinkId = std::uint64_t;
SinkId add_sink(std::shared_ptr<LogSink> sink, bool replay);
void remove_sink(SinkId id);

// "[" date " " time "] " level ": " text, in the user's formats, no line end.
std::string format_record(const LogRecord& record);

// Appends one line "seconds.mmm text\n" to the file named by TALLOWIN_TRACE.
void trace(std::string_view text);
// The line `trace` writes for a time given as milliseconds since 1970.
std::string trace_line(std::int64_t unix_milliseconds, std::string_view text);

// Writes each record's line followed by CR LF CR LF to an open file.
class FileLogSink : public LogSink {
public:
    // Opens (creating or appending to) the file; `is_open` tells whether that
    // worked. A sink without an open file writes nothing.
    explicit FileLogSink(std::string path);
    ~FileLogSink() override;
    FileLogSink(const FileLogSink&) = delete;
    FileLogSink& operator=(const FileLogSink&) = delete;

    bool is_open() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    // The text of the error that kept the file from opening, if any.
    const std::string& open_error() const { return open_error_; }

    void write(const LogRecord& record) override;
    void write_urgent(LogLevel level, const LocalTime& time, std::string_view text) override;

private:
    std::string path_;
    std::string open_error_;
    std::mutex lock_;
    void* file_ = nullptr;  // HANDLE
};

// Passes each line with CR LF to OutputDebugStringW.
class DebuggerLogSink : public LogSink {
public:
    void write(const LogRecord& record) override;
    void write_urgent(LogLevel level, const LocalTime& time, std::string_view text) override;
};

// The line start of `format_record` ("[date time] Level: ") written into a
// caller's buffer without using the heap; the number of bytes written (the
// start is cut at the buffer's end).
std::size_t format_record_start(LogLevel level, const LocalTime& time, char* buffer, std::size_t size);

// Test support: drops every record held in the backlog and every sink, and
// records go the ordinary way again.
void reset_for_tests();
// Test support: the number of records waiting in the backlog.
std::size_t backlog_size();
// Test support: holds the log's lock while it lives, as a thread that failed
// inside the log would.
class LockForTests {
public:
    LockForTests();
    ~LockForTests();
    LockForTests(const LockForTests&) = delete;
    LockForTests& operator=(const LockForTests&) = delete;
};

}  // namespace logging
