/*
 * Tests the logging module: the minimum-level filter, the backlog that holds records until a sink
 * asks to replay it, the ids given to sinks, the record line written to a file and to the debugger
 * channel, and the trace lines that go to the file named by TALLOWIN_TRACE. Logging state is
 * shared by the whole process, so each fixture test resets it in SetUp and again in TearDown. That
 * way sinks, level and backlog left by one test never reach the next.
 */
#include "base/logging.h"

#include <windows.h>

#include <regex>

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/temp_dir.h"

namespace {

struct Captured {
    std::string text;
    logging::LogLevel level;
};

// texts() copies under the same lock that write takes, so a read never sees a record half
// appended.
class CaptureSink : public logging::LogSink {
public:
    void write(const logging::LogRecord& record) override {
        std::lock_guard guard(lock);
        records.push_back({record.text, record.level});
    }
    std::vector<std::string> texts() {
        std::lock_guard guard(lock);
        std::vector<std::string> out;
        for (const auto& r : records) out.push_back(r.text);
        return out;
    }
    std::mutex lock;
    std::vector<Captured> records;
};

class LoggingTest : public testing::Test {
protected:
    void SetUp() override { logging::reset_for_tests(); }
    void TearDown() override { logging::reset_for_tests(); }
};

// Each record ends with "\r\n\r\n". For example, "a\r\n\r\nb\r\n\r\n" gives {"a", "b"}, with start
// finishing at 10, the file's size. Any text after the last separator is reported as a failure and
// is not returned.
std::vector<std::string> split_records(const std::string& file) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = file.find("\r\n\r\n", start);
        if (end == std::string::npos) break;
        out.push_back(file.substr(start, end - start));
        start = end + 4;
    }
    EXPECT_EQ(start, file.size()) << "text after the last record separator";
    return out;
}

// The minimum is inclusive: debug is dropped, info is kept at the minimum, and error is kept above
// it.
TEST_F(LoggingTest, RecordsBelowTheMinimumLevelAreDropped) {
    auto sink = std::make_shared<CaptureSink>();
    logging::add_sink(sink, false);
    logging::set_min_level(logging::info);
    logging::log(logging::debug, "dropped");
    logging::log(logging::info, "kept at the minimum");
    logging::log_str(logging::error, "kept above");
    EXPECT_EQ(sink->texts(), (std::vector<std::string>{"kept at the minimum", "kept above"}));
    EXPECT_FALSE(logging::enabled(logging::debug));
    EXPECT_TRUE(logging::enabled(logging::info));
}

TEST_F(LoggingTest, BacklogKeepsTheLastThousandForAReplayingFileSink) {
    // With no sink registered, records go to the backlog, which keeps only the newest 1000. Of
    // records 0 to 1199, that leaves 200 to 1199.
    for (int i = 0; i < 1200; ++i) logging::log(logging::info, "record " + std::to_string(i));
    EXPECT_EQ(logging::backlog_size(), 1000u);

    tests::TempDir dir;
    const std::string path = dir.file("run.log");
    {
        auto sink = std::make_shared<logging::FileLogSink>(path);
        ASSERT_TRUE(sink->is_open()) << sink->open_error();
        // Replaying into the file sink empties the backlog. The sink is removed and its last
        // reference dropped at the end of the scope, before the file is read.
        const auto id = logging::add_sink(sink, true);
        EXPECT_EQ(logging::backlog_size(), 0u);
        logging::remove_sink(id);
    }
    const auto records = split_records(tests::read_file(path));
    ASSERT_EQ(records.size(), 1000u);
    EXPECT_TRUE(records.front().ends_with("] Info: record 200")) << records.front();
    EXPECT_TRUE(records.back().ends_with("] Info: record 1199")) << records.back();
}

TEST_F(LoggingTest, ReplayReachesEverySinkOnceAndOnlyOnce) {
    logging::log(logging::info, "early 1");
    logging::log(logging::warning, "early 2");

    auto first = std::make_shared<CaptureSink>();
    auto second = std::make_shared<CaptureSink>();
    auto third = std::make_shared<CaptureSink>();
    const auto id1 = logging::add_sink(first, false);  // leaves the backlog in place
    EXPECT_EQ(logging::backlog_size(), 2u);
    logging::log(logging::info, "direct");            // goes to the sink, not the backlog
    EXPECT_EQ(logging::backlog_size(), 2u);

    // Replay empties the backlog, and ids count up by one per registration.
    const auto id2 = logging::add_sink(second, true);
    EXPECT_EQ(id2, id1 + 1);
    EXPECT_EQ(logging::backlog_size(), 0u);
    const auto id3 = logging::add_sink(third, true);  // nothing more to replay
    EXPECT_EQ(id3, id2 + 1);

    // The replay made when second was added also reached first, which had not taken the backlog.
    // So first has "direct" followed by the two early records. third got nothing, because the
    // backlog was already empty.
    EXPECT_EQ(first->texts(), (std::vector<std::string>{"direct", "early 1", "early 2"}));
    EXPECT_EQ(second->texts(), (std::vector<std::string>{"early 1", "early 2"}));
    EXPECT_TRUE(third->texts().empty());
    EXPECT_EQ(second->records[1].level, logging::warning);

    logging::remove_sink(id1);
    logging::remove_sink(id2);
    logging::remove_sink(id3);
    logging::remove_sink(9999);  // not registered: nothing happens
    logging::log(logging::info, "after the last sink");
    // With no sink left, records collect in the backlog again. first stays at three because it was
    // removed.
    EXPECT_EQ(logging::backlog_size(), 1u);
    EXPECT_EQ(first->texts().size(), 3u);
}

TEST_F(LoggingTest, LineFormatInFileAndForTheDebugger) {
    // The test prefix runs with the en-US locale.
    logging::LogRecord record{"x", {2026, 12, 0, 13, 18, 2, 9, 500}, logging::error};
    EXPECT_EQ(logging::format_record(record), "[12/13/2026 6:02:09 PM] Error: x");

    tests::TempDir dir;
    const std::string path = dir.file("format.log");
    {
        logging::FileLogSink sink(path);
        sink.write(record);
        sink.write({"second", record.time, logging::fatal});
    }
    // In the file every record, whatever its level, is followed by a blank line, and the fatal
    // level prints as "Fatal".
    EXPECT_EQ(tests::read_file(path),
              "[12/13/2026 6:02:09 PM] Error: x\r\n\r\n[12/13/2026 6:02:09 PM] Fatal: second\r\n\r\n");
}

TEST_F(LoggingTest, FileSinkWithoutFileWritesNothing) {
    tests::TempDir dir;
    // The folder does not exist, so the sink never opens: it keeps the reason in open_error, and
    // its writes create nothing.
    logging::FileLogSink sink(dir.file("missing-folder\\x.log"));
    EXPECT_FALSE(sink.is_open());
    EXPECT_FALSE(sink.open_error().empty());
    sink.write({"x", {}, logging::info});  // must not fail
    EXPECT_FALSE(tests::file_exists(dir.file("missing-folder\\x.log")));
}

// The debugger channel: listen on the DBWIN buffer as a debug viewer does.
TEST_F(LoggingTest, DebuggerSinkPassesTheLineWithCrLf) {
    // In the debug-output buffer protocol, the writer's process id comes first as a DWORD,
    // followed by the text. Output from other processes may arrive first, so the loop filters by
    // pid and tries up to 50 times.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"DBWinMutex");
    HANDLE buffer_ready = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
    HANDLE data_ready = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
    ASSERT_TRUE(buffer_ready && data_ready && mapping);
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 4096));
    ASSERT_NE(view, nullptr);

    logging::LogRecord record{"to the debugger", {2026, 12, 0, 13, 18, 2, 9, 0}, logging::info};
    const std::string expected = logging::format_record(record) + "\r\n";
    std::string seen;
    for (int attempt = 0; attempt < 50 && seen != expected; ++attempt) {
        SetEvent(buffer_ready);
        logging::DebuggerLogSink().write(record);
        if (WaitForSingleObject(data_ready, 10000) != WAIT_OBJECT_0) break;
        DWORD pid;
        memcpy(&pid, view, sizeof pid);
        if (pid == GetCurrentProcessId()) seen = std::string(view + sizeof(DWORD));
    }
    EXPECT_EQ(seen, expected);

    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(data_ready);
    CloseHandle(buffer_ready);
    if (mutex) CloseHandle(mutex);
}

TEST(TraceTest, LineHasThreeDigitsOfMilliseconds) {
    // Milliseconds since 1970 are split into seconds and three zero-padded digits of milliseconds,
    // so 042 and 007 keep their zeros. A negative time prints as 0.000.
    EXPECT_EQ(logging::trace_line(1765648929042, "tray: start"), "1765648929.042 tray: start\n");
    EXPECT_EQ(logging::trace_line(1765648929007, "x"), "1765648929.007 x\n");
    EXPECT_EQ(logging::trace_line(-5, "before 1970"), "0.000 before 1970\n");
}

TEST(TraceTest, AppendsOnlyWhenTheVariableNamesAFile) {
    tests::TempDir dir;
    const std::string path = dir.file("trace.txt");
    // With the variable unset, trace writes nothing. Each variable change is undone afterwards so
    // that later tests do not write trace lines.
    SetEnvironmentVariableW(L"TALLOWIN_TRACE", nullptr);
    logging::trace("not written");
    EXPECT_FALSE(tests::file_exists(path));

    SetEnvironmentVariableW(L"TALLOWIN_TRACE", tlx::to_wide(path).c_str());
    logging::trace("tray: start");
    logging::trace("tray: initialized");
    SetEnvironmentVariableW(L"TALLOWIN_TRACE", nullptr);

    const std::string text = tests::read_file(path);
    EXPECT_TRUE(std::regex_match(text, std::regex("\\d{10,}\\.\\d{3} tray: start\n"
                                                  "\\d{10,}\\.\\d{3} tray: initialized\n")))
        << text;

    // Naming a folder that does not exist makes the file unopenable; trace then drops the line
    // without failing.
    SetEnvironmentVariableW(L"TALLOWIN_TRACE", tlx::to_wide(dir.file("no\\such\\folder")).c_str());
    logging::trace("ignored");  // an unopenable file is ignored
    SetEnvironmentVariableW(L"TALLOWIN_TRACE", nullptr);
}

}  // namespace
