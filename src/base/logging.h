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
};

void log(LogLevel level, std::string text);
void log_str(LogLevel level, std::string_view text);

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
};

// Test support: drops every record held in the backlog and every sink.
void reset_for_tests();
// Test support: the number of records waiting in the backlog.
std::size_t backlog_size();

}  // namespace logging
