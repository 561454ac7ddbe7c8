// The crash path: the descriptions and texts of its reports, the vectored
// handler's reports (bounded, without the heap or a waiting lock), the
// filter's desktop recovery and minidump, the fatal-error dialog and its
// answers.

#include "app/core/crash.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/log_files.h"
#include "app/presentation/message_box.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/text.h"
#include "support/allocations.h"
#include "support/helper_process.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "support/time_limits.h"

namespace {

// A sink that keeps the urgent records in a fixed buffer: it asks the heap
// for nothing, so that what the handler itself asks for can be counted.
class FixedSink : public logging::LogSink {
public:
    // Whole records go through the urgent path, so both paths fill the same buffer.
    void write(const logging::LogRecord& record) override { write_urgent(record.level, record.time, record.text); }
    void write_urgent(logging::LogLevel, const logging::LocalTime&, std::string_view text) override {
        // The copy is cut at the space left. The newline is added only if there is room, but every
        // call is counted in `records`, including a call that is cut.
        const std::size_t n = std::min(text.size(), sizeof(buffer) - length);
        std::memcpy(buffer + length, text.data(), n);
        length += n;
        if (length < sizeof(buffer)) buffer[length++] = '\n';
        ++records;
    }
    std::string text() const { return std::string(buffer, length); }

    // The buffer lives inside the object, which SetUp allocates before any count starts. A write
    // therefore needs nothing from the heap.
    char buffer[65536];
    std::size_t length = 0;
    // The count is atomic because records are written on raising threads and read on the test
    // thread.
    std::atomic<int> records{0};
};

// The filter's steps, counted; the dumps go to a temporary folder.
struct CountedSteps {
    // Each step appends its name to `calls`, so a test can compare the exact order of the steps.
    std::vector<std::string> calls;
    // This answer applies only to the first dialog. Any later dialog, such as the failed-restart
    // notice, gets IDOK.
    int answer = IDNO;
    // The start step returns this value. When it is set, the restart failed with this text.
    std::optional<std::string> start_error;
    std::vector<std::string> dialogs;
    std::vector<std::uint32_t> dialog_flags;
    std::vector<std::string> captions;
    // This callable runs once, inside the first dialog. It is exchanged for nullptr before it
    // runs, so a failure it raises, which opens another dialog, does not run it again.
    std::function<void()> inside_dialog;

    crash::Steps make(const std::string& logs) {
        crash::Steps steps;
        steps.hide_own_windows = [this] { calls.push_back("hide"); };
        steps.show_hidden_windows = [this] { calls.push_back("windows"); };
        steps.restore_explorer_taskbar = [this] {
            calls.push_back("explorer");
            return true;
        };
        steps.show_dialog = [this](const std::string& text, const std::string& caption, std::uint32_t flags) {
            calls.push_back("dialog");
            dialogs.push_back(text);
            captions.push_back(caption);
            dialog_flags.push_back(flags);
            if (inside_dialog) std::exchange(inside_dialog, nullptr)();
            return dialogs.size() == 1 ? answer : IDOK;
        };
        steps.start_new_instance = [this] {
            calls.push_back("start");
            return start_error;
        };
        steps.logs_folder = [logs] { return logs; };
        // This step delegates to the real crash::write_dump, so the tests get real files in the
        // logs folder.
        steps.write_dump = [this](const std::string& folder, _EXCEPTION_POINTERS* pointers) {
            calls.push_back("dump");
            return crash::write_dump(folder, pointers);
        };
        // The step only records the code. The test process keeps running.
        steps.end_process = [this](std::uint32_t code) { calls.push_back("end " + std::to_string(code)); };
        return steps;
    }
};

// The crash code keeps global state. Each test starts and ends with it reset, and the steps are
// cleared in TearDown so that no lambda still points at a destroyed fixture.
class Crash : public testing::Test {
protected:
    void SetUp() override {
        crash::reset_for_tests();
        crash::set_steps(steps.make(logs));
    }
    void TearDown() override {
        crash::set_steps({});
        crash::reset_for_tests();
        logging::reset_for_tests();
    }

    tests::TempDir dir;
    // This is a path inside the temporary folder that does not exist yet. One test checks that
    // nothing creates it when reports are off.
    const std::string logs = dir.file("Logs");
    CountedSteps steps;
};

// An exception record as the system fills it for an access violation.
EXCEPTION_RECORD access_violation_record(std::uint64_t address, std::uint64_t kind, std::uint64_t touched) {
    // The record carries two parameters: the kind of access and the address touched. The
    // description tests expect 0 for reading, 1 for writing and 8 for executing, and "accessing"
    // for any other kind.
    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0xC0000005;
    record.ExceptionAddress = reinterpret_cast<void*>(address);
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = kind;
    record.ExceptionInformation[1] = touched;
    return record;
}

// This address lies four bytes into a function of this test program. module_offset therefore names
// tests_app.exe with an offset.
std::uint64_t code_address() {
    return reinterpret_cast<std::uint64_t>(&access_violation_record) + 4;
}

std::string this_module_offset() {
    return crash::module_offset(code_address());
}

// The cases require the following. Address 0 and 0x10 are printed bare, without a module. With
// only one parameter, the part about the touched address is dropped. A code with no known name
// leaves the name empty before " (0x…)".
TEST(CrashDescription, NamesKindsAndPlaces) {
    const std::string here = this_module_offset();
    ASSERT_TRUE(std::regex_match(here, std::regex(R"(tests_app\.exe\+0x[0-9a-f]+)"))) << here;

    struct Case {
        EXCEPTION_RECORD record;
        std::string expected;
    };
    EXCEPTION_RECORD unknown{};
    unknown.ExceptionCode = 0xE06D7363;
    unknown.ExceptionAddress = reinterpret_cast<void*>(code_address());
    EXCEPTION_RECORD overflow{};
    overflow.ExceptionCode = 0xC00000FD;
    overflow.ExceptionAddress = reinterpret_cast<void*>(0x10);
    EXCEPTION_RECORD one_parameter = access_violation_record(code_address(), 1, 0x18);
    one_parameter.NumberParameters = 1;
    const Case cases[] = {
        {access_violation_record(code_address(), 1, 0x18), "Access violation (0xc0000005) at " + here + ", writing address 0x18"},
        {access_violation_record(code_address(), 0, 0xdeadbeef0), "Access violation (0xc0000005) at " + here + ", reading address 0xdeadbeef0"},
        {access_violation_record(0, 8, 0), "Access violation (0xc0000005) at 0x0, executing address 0x0"},
        {access_violation_record(code_address(), 3, 0x18), "Access violation (0xc0000005) at " + here + ", accessing address 0x18"},
        {one_parameter, "Access violation (0xc0000005) at " + here},
        {overflow, "Stack overflow (0xc00000fd) at 0x10"},
        {unknown, " (0xe06d7363) at " + here},
    };
    // Each record's description must match its expected text exactly.
    for (const Case& c : cases) EXPECT_EQ(crash::describe_exception(c.record), c.expected);
}

// describe_exception can name codes that is_reportable rejects. Only the first list starts a
// report.
TEST(CrashDescription, ReportedCodes) {
    for (const std::uint32_t code : {0xC0000005u, 0xC00000FDu, 0xC000001Du, 0xC0000096u, 0xC0000094u, 0xC0000095u,
                                     0xC000008Cu, 0xC0000374u, 0x80000002u, 0xC0000006u})
        EXPECT_TRUE(crash::is_reportable(code)) << std::hex << code;
    for (const std::uint32_t code : {0u, 0xE06D7363u, 0x80000003u, 0x406D1388u, 0xC0000409u})
        EXPECT_FALSE(crash::is_reportable(code)) << std::hex << code;
}

// The text is written into a 12-byte buffer. "Access " takes 7 bytes, so only "0xc00" of the hex
// fits, and the decimal is dropped entirely. The buffer then counts as full, and no allocation was
// made.
TEST(CrashDescription, TextsCutAtTheirBufferWithoutTheHeap) {
    char storage[12];
    crash::ReportText text(storage);
    const auto before = tests::allocation_count();
    text.append("Access ");
    text.append_hex8(0xC0000005);
    text.append_decimal(123456789);
    EXPECT_EQ(tests::allocation_count(), before);
    EXPECT_EQ(text.view(), "Access 0xc00");
    EXPECT_TRUE(text.full());
}

TEST(CrashDialogText, LongReportsAreCutByCharacters) {
    // 1000 characters are returned unchanged.
    EXPECT_EQ(crash::dialog_text(std::string(1000, 'a')), std::string(1000, 'a'));
    // 1500 characters of two bytes each: 999 characters stay.
    std::string long_text;
    for (int i = 0; i < 1500; ++i) long_text += "\xC3\xA9";
    std::string expected;
    for (int i = 0; i < 999; ++i) expected += "\xC3\xA9";
    // The cut counts characters, not bytes. A two-byte sequence is never split, and "..." follows
    // the 999 characters that are kept.
    EXPECT_EQ(crash::dialog_text(long_text), expected + "...");
}

// An empty message is reported as "Unknown error". The target site is written as file:line:column.
// The dump line and its note appear only once `dump_path` is set.
TEST(CrashDialogText, TheReportNamesTheDumpAndWhatItHolds) {
    crash::FatalReport facts;
    facts.message = "";
    facts.file = "a.cpp";
    facts.line = 12;
    facts.column = 3;
    facts.support_address = "x@y";
    facts.stack = "Stack:";
    const std::string plain = crash::fatal_report_text(facts);
    EXPECT_EQ(plain,
              "Would you like to restart Tallowix?\r\n\r\nPlease send a bug report with a screenshot of this error "
              "to x@y. Thanks! \r\nMessage: Unknown error\r\nTarget Site: a.cpp:12:3\r\nVersion: 1.0.0.0\r\n\r\n"
              "Stack:");
    facts.dump_path = "C:\\d\\crash_1.dmp";
    const std::string with_dump = crash::fatal_report_text(facts);
    EXPECT_NE(with_dump.find("Crash dump: C:\\d\\crash_1.dmp\r\n" + std::string(crash::dump_contents_note)),
              std::string::npos);
}

// Raising a reportable exception that the code handles itself: a handler
// last in the chain goes on after the raise.
LONG WINAPI go_on(EXCEPTION_POINTERS* pointers) {
    // The exception raised here continues, so raise_handled returns normally. Any other code goes
    // on to the next handler.
    return pointers->ExceptionRecord->ExceptionCode == 0xC0000005 ? EXCEPTION_CONTINUE_EXECUTION
                                                                   : EXCEPTION_CONTINUE_SEARCH;
}

// The crash path's fixture with the log going only to a fixed sink.
class CrashWithFixedSink : public Crash {
protected:
    void SetUp() override {
        // Logging is reset after the base set-up, so the fixed sink is the only place records go.
        Crash::SetUp();
        logging::reset_for_tests();
        sink = std::make_shared<FixedSink>();
        logging::add_sink(sink, false);
    }
    std::shared_ptr<FixedSink> sink;
};

class VectoredHandler : public CrashWithFixedSink {
protected:
    void SetUp() override {
        CrashWithFixedSink::SetUp();
        // Passing 0 puts go_on at the end of the vectored chain. The crash handler is then added,
        // and TearDown removes the two in reverse order.
        last = AddVectoredExceptionHandler(0, &go_on);
        first = crash::add_vectored_handler();
    }
    void TearDown() override {
        crash::remove_vectored_handler(first);
        RemoveVectoredExceptionHandler(last);
        CrashWithFixedSink::TearDown();
    }
    // The parameters {1, 0x18} are the write to 0x18 that the reports describe.
    static void raise_handled() {
        const ULONG_PTR parameters[2] = {1, 0x18};
        RaiseException(0xC0000005, 0, 2, parameters);
    }

    void* first = nullptr;
    void* last = nullptr;
};

TEST_F(VectoredHandler, FiveReportsAtMostWhileReportsAreOn) {
    // Nothing is reported before set_saving_reports(true).
    raise_handled();
    EXPECT_EQ(sink->records.load(), 0) << "reports are off";

    crash::set_saving_reports(true);
    // Seven raises give only five reports, because the handler stops at five.
    for (int i = 0; i < 7; ++i) raise_handled();
    EXPECT_EQ(sink->records.load(), 5);
    const std::string text = sink->text();
    EXPECT_EQ(text.find("Exception: Access violation (0xc0000005) at "), 0u) << text;
    EXPECT_NE(text.find(", writing address 0x18\r\nVersion: 1.0.0.0, thread " + std::to_string(GetCurrentThreadId()) +
                        "\r\n(If Tallowin kept running, the exception was handled. If it ended, a crash dump was "
                        "saved next to this log.)\r\nStack:\r\n   0: "),
              std::string::npos)
        << text;
    // The walk reaches this test's own code.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\r\n   [1-9]: tests_app\.exe\+0x[0-9a-f]+)"))) << text;
}

// The log's lock is held on this thread while another thread raises. The report must be dropped,
// not waited for. A report is logged again once the lock is free.
TEST_F(VectoredHandler, AHeldLogLockIsNotWaitedFor) {
    crash::set_saving_reports(true);
    HANDLE raised = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD waited = WAIT_FAILED;
    {
        // The log's lock held by a thread that failed inside the log.
        logging::LockForTests held;
        std::thread raising([&] {
            raise_handled();
            SetEvent(raised);
        });
        // The test waits up to 20 s. The thread is detached so that a report stuck on the lock
        // cannot hang a join while the lock is still held here.
        waited = WaitForSingleObject(raised, 20000);
        raising.detach();
    }
    // The lock is free again, so the thread can finish before the event it sets is closed.
    WaitForSingleObject(raised, INFINITE);
    CloseHandle(raised);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the report waited for the log's lock";
    EXPECT_EQ(sink->records.load(), 0) << "a report that could not take the lock is dropped";
    raise_handled();
    EXPECT_EQ(sink->records.load(), 1);
}

// One report is made first, then a second report must leave the allocation count unchanged. The
// sink sees both.
TEST_F(VectoredHandler, TheReportAsksTheHeapForNothing) {
    crash::set_saving_reports(true);
    // Once before, so that the system's own first-time work is done.
    raise_handled();
    const auto count = tests::allocation_count();
    raise_handled();
    EXPECT_EQ(tests::allocation_count(), count);
    EXPECT_EQ(sink->records.load(), 2);
}

// A holder thread locks every process heap, up to 64. The raising thread must still report within
// 20 s.
TEST_F(VectoredHandler, ItReportsWhileEveryHeapIsLocked) {
    crash::set_saving_reports(true);
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    ASSERT_GT(count, 0u);
    ASSERT_LE(count, 64u);
    HANDLE locked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE raised = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread raising([&] {
        // Running (the thread's own start-up asks the heap) before the heaps
        // are locked.
        SetEvent(ready);
        WaitForSingleObject(locked, INFINITE);
        raise_handled();
        SetEvent(raised);
    });
    std::thread holding([&] {
        WaitForSingleObject(ready, INFINITE);
        for (DWORD i = 0; i < count; ++i) HeapLock(heaps[i]);
        SetEvent(locked);
        WaitForSingleObject(finished, INFINITE);
        for (DWORD i = 0; i < count; ++i) HeapUnlock(heaps[i]);
    });
    const DWORD waited = WaitForSingleObject(raised, 20000);
    // `finished` releases the holder thread, which unlocks the heaps before both threads are
    // joined.
    SetEvent(finished);
    holding.join();
    raising.join();
    for (HANDLE h : {locked, finished, raised, ready}) CloseHandle(h);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the report waited for a heap";
    EXPECT_EQ(sink->records.load(), 1);
}

// The handler is called directly with a stack-overflow record and a captured context. It passes
// the exception on, and it logs a report with the overflow note and no "Stack:" section.
TEST_F(VectoredHandler, AStackOverflowIsReportedWithoutAWalk) {
    crash::set_saving_reports(true);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0xC00000FD;
    record.ExceptionAddress = reinterpret_cast<void*>(code_address());
    CONTEXT context{};
    RtlCaptureContext(&context);
    EXCEPTION_POINTERS pointers{&record, &context};
    EXPECT_EQ(crash::vectored_exception_handler(&pointers), EXCEPTION_CONTINUE_SEARCH);
    const std::string text = sink->text();
    EXPECT_EQ(text.find("Exception: Stack overflow (0xc00000fd) at " + this_module_offset()), 0u) << text;
    EXPECT_NE(text.find("\r\n(no stack trace for a stack overflow)"), std::string::npos) << text;
    EXPECT_EQ(text.find("Stack:"), std::string::npos) << text;
}

// What a minidump's comment stream (type 10) holds, or none.
std::optional<std::string> dump_comment(const std::string& bytes) {
    auto read32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    if (bytes.compare(0, 4, "MDMP") != 0) return std::nullopt;
    const std::uint32_t streams = read32(8);
    const std::uint32_t directory = read32(12);
    for (std::uint32_t i = 0; i < streams && i < 1000; ++i) {
        const std::size_t entry = directory + 12u * i;
        if (read32(entry) != 10) continue;
        const std::uint32_t size = read32(entry + 4);
        const std::uint32_t at = read32(entry + 8);
        // A comment stream that is empty or runs past the end of the data counts as none.
        if (at + static_cast<std::size_t>(size) > bytes.size() || size == 0) return std::nullopt;
        return bytes.substr(at, size);
    }
    return std::nullopt;
}

std::vector<std::string> dumps_in(const std::string& folder) {
    return tests::names_in(folder, "*.dmp");
}

class Filter : public CrashWithFixedSink {
protected:
    void SetUp() override {
        CrashWithFixedSink::SetUp();
        // The context is taken once, and every fail() reuses it with the write-to-0x18 record.
        RtlCaptureContext(&context);
    }
    long fail() {
        EXCEPTION_POINTERS pointers{&record, &context};
        return crash::unhandled_exception_filter(&pointers);
    }

    EXCEPTION_RECORD record = access_violation_record(code_address(), 1, 0x18);
    CONTEXT context{};
};

TEST_F(Filter, TheFirstFailureRestoresTheDesktopAndLeavesOneListedDump) {
    crash::set_saving_reports(true);
    EXPECT_EQ(fail(), EXCEPTION_CONTINUE_SEARCH);
    // The order required is: hide the program's windows, show the hidden windows, restore the
    // taskbar, then write the dump.
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"hide", "windows", "explorer", "dump"}));
    // After the first failure, logging switches to urgent-only records.
    EXPECT_TRUE(logging::urgent_only()) << "the failing thread may hold the log's lock";

    const auto dumps = dumps_in(logs);
    ASSERT_EQ(dumps.size(), 1u);
    // The dump's name holds a date, nine more digits and this process's id.
    EXPECT_TRUE(std::regex_match(dumps[0], std::regex(R"(crash_\d{4}-\d\d-\d\d_\d{9}_)" +
                                                      std::to_string(GetCurrentProcessId()) + R"(\.dmp)")))
        << dumps[0];
    const std::string path = paths::join(logs, dumps[0]);
    const auto comment = dump_comment(tests::read_file(path));
    ASSERT_TRUE(comment);
    const std::smatch id = [&] {
        std::smatch m;
        // The comment is "Tallowin crash dump, id" with 32 hex digits and a closing NUL. The same
        // id must appear with the dump's name in the logs folder's list.
        std::regex_match(*comment, m, std::regex(std::string("Tallowin crash dump, id ([0-9a-f]{32})") + '\0'));
        return m;
    }();
    ASSERT_EQ(id.size(), 2u) << *comment;
    EXPECT_EQ(logger::read_list(logs), (std::vector<logger::FileListEntry>{{dumps[0], id[1].str()}}));

    const std::string text = sink->text();
    // The report's lines give the description, then the version, the dump path and the stack.
    EXPECT_EQ(text.find("Tallowin crashed: Access violation (0xc0000005) at " + this_module_offset() +
                        ", writing address 0x18\r\nVersion: 1.0.0.0\nCrash dump: " + path + "\nStack:"),
              0u)
        << text;

    // A second failing thread: no second recovery, report or dump.
    const int records = sink->records.load();
    // A second failure is passed on, with no new steps, records or dumps.
    EXPECT_EQ(fail(), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(steps.calls.size(), 4u);
    EXPECT_EQ(sink->records.load(), records);
    EXPECT_EQ(dumps_in(logs).size(), 1u);
}

// Without reports, the three desktop steps still run. There is no dump step or record, and the
// logs folder is never created.
TEST_F(Filter, WithoutReportsTheDesktopIsStillRestored) {
    EXPECT_EQ(fail(), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"hide", "windows", "explorer"}));
    EXPECT_EQ(sink->records.load(), 0);
    EXPECT_TRUE(dumps_in(logs).empty());
    EXPECT_FALSE(tests::file_exists(logs));
}

// A visible top-level window of a thread of this process, out of the
// screen's way, whose procedure counts what reaches it. On a thread of its
// own it takes messages until it is destroyed, or, `taking_messages` false,
// not until `wake` is set.
class CrashTestWindow {
public:
    // On the calling thread.
    CrashTestWindow() { make(); }
    // With `taking_messages` false, the window's thread waits on `wake_` before reading any
    // message.
    struct OwnThread {
        bool taking_messages = true;
    };
    explicit CrashTestWindow(OwnThread own) {
        HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The event's initial state is `taking_messages`, so a thread that takes messages does not
        // wait at all.
        wake_ = CreateEventW(nullptr, TRUE, own.taking_messages, nullptr);
        thread_ = std::thread([this, made] {
            make();
            SetEvent(made);
            WaitForSingleObject(wake_, INFINITE);
            MSG message;
            while (IsWindow(hwnd_) && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        });
        // The constructor returns only after the thread has made the window, so hwnd_ is set for
        // the caller.
        WaitForSingleObject(made, INFINITE);
        CloseHandle(made);
    }
    ~CrashTestWindow() {
        if (thread_.joinable()) {
            // The event is set so that a waiting thread reaches its loop and receives the
            // WM_CLOSE.
            SetEvent(wake_);
            PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            thread_.join();
        } else {
            DestroyWindow(hwnd_);
        }
        if (wake_) CloseHandle(wake_);
    }
    CrashTestWindow(const CrashTestWindow&) = delete;
    CrashTestWindow& operator=(const CrashTestWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    void wake() const { SetEvent(wake_); }
    int messages() const { return messages_.load(); }

private:
    // Every message that reaches the procedure is counted through the object in the window's user
    // data. Messages sent before make() stores the pointer are not counted.
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (auto* self = reinterpret_cast<CrashTestWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            ++self->messages_;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    void make() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &CrashTestWindow::proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TallowixCrashTestWindow";
        // Later windows make RegisterClassW fail because the class already exists. The registered
        // class stays, so CreateWindowExW still finds it.
        RegisterClassW(&wc);
        // Outside the screen: Wine never maps it, and it covers nothing.
        hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, -3000, -3000, 100, 30, nullptr,
                                nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // The window is shown without being activated: visible, but not taking the focus.
        ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    }

    HWND hwnd_ = nullptr;
    HANDLE wake_ = nullptr;
    std::atomic<int> messages_{0};
    std::thread thread_;
};

// The search must find visible windows of this process on any thread. A window never shown, and a
// visible window of another process, are left out.
TEST(CrashHide, TheProcessesVisibleWindowsAreFound) {
    const CrashTestWindow here;
    const CrashTestWindow there(CrashTestWindow::OwnThread{});
    // This window uses the class that `here` registered and is never shown.
    const HWND hidden = CreateWindowExW(0, L"TallowixCrashTestWindow", L"", WS_POPUP, -3000, -3000, 10, 10, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), nullptr);
    auto foreign = tests::HelperProcess::start("window_owner", {"--offscreen", "--popup"});
    ASSERT_TRUE(foreign) << foreign.error().message;
    const HWND foreign_window = foreign->window("hwnd");
    ASSERT_TRUE(IsWindowVisible(foreign_window));

    const std::vector<HWND> found = crash::visible_windows_of_process();
    const auto has = [&](HWND window) { return std::find(found.begin(), found.end(), window) != found.end(); };
    EXPECT_TRUE(has(here.hwnd()));
    EXPECT_TRUE(has(there.hwnd())) << "a window of another thread";
    EXPECT_FALSE(has(hidden));
    EXPECT_FALSE(has(foreign_window)) << "another program's window";
    DestroyWindow(hidden);
}

// The failing thread's windows are hidden at once; another thread's when it
// next takes messages, which the hide waits for; none of the program's
// procedures runs for them again.
TEST(CrashHide, EveryThreadsWindowsGoAndTheirProceduresStop) {
    // The other thread's answer must come on a slow machine too.
    const tests::LimitForTest patient(crash::hide_answer_limit, 60000);
    // hide_windows returns how many windows it could not hide, here none. Messages sent afterwards
    // must not reach either procedure.
    const CrashTestWindow here;
    const CrashTestWindow there(CrashTestWindow::OwnThread{});
    ASSERT_TRUE(IsWindowVisible(here.hwnd()) && IsWindowVisible(there.hwnd()));
    EXPECT_EQ(crash::hide_windows({here.hwnd(), there.hwnd()}), 0u);
    EXPECT_FALSE(IsWindowVisible(here.hwnd()));
    EXPECT_FALSE(IsWindowVisible(there.hwnd()));
    const int before_here = here.messages();
    const int before_there = there.messages();
    SendMessageW(here.hwnd(), WM_USER + 5, 0, 0);
    SendMessageW(there.hwnd(), WM_USER + 5, 0, 0);
    EXPECT_EQ(here.messages(), before_here);
    EXPECT_EQ(there.messages(), before_there);
}

// A thread that takes no messages (hung, or the one that failed elsewhere)
// keeps its window; the hide does not wait for it beyond its limit.
TEST(CrashHide, AThreadThatTakesNoMessagesKeepsItsWindow) {
    // With a 100 ms limit, the thread that takes no messages is the one window not hidden. The
    // window on this thread is still hidden.
    const tests::LimitForTest short_limit(crash::hide_answer_limit, 100);
    const CrashTestWindow stuck(CrashTestWindow::OwnThread{false});
    const CrashTestWindow here;
    EXPECT_EQ(crash::hide_windows({stuck.hwnd(), here.hwnd()}), 1u);
    EXPECT_FALSE(IsWindowVisible(here.hwnd()));
    // Once it takes messages again, the hide reaches it.
    stuck.wake();
    // The hide request stays with the stuck thread, so its window goes once that thread reads
    // messages again.
    EXPECT_TRUE(tests::wait_until([&] { return !IsWindowVisible(stuck.hwnd()); }, 30000))
        << "the window of the thread that took messages again was not hidden";
}

// The crash's order with real windows of two threads: hidden by the time
// the dump is written.
TEST_F(Filter, TheBarsAreHiddenBeforeTheDumpIsWritten) {
    // The real hide is run on windows of two threads. Their visibility is recorded at the moment
    // the dump is written.
    const tests::LimitForTest patient(crash::hide_answer_limit, 60000);
    crash::set_saving_reports(true);
    const CrashTestWindow here;
    const CrashTestWindow there(CrashTestWindow::OwnThread{});
    crash::Steps timed = steps.make(logs);
    timed.hide_own_windows = [&] { crash::hide_windows({here.hwnd(), there.hwnd()}); };
    std::vector<bool> visible_at_dump;
    timed.write_dump = [&](const std::string& folder, _EXCEPTION_POINTERS* pointers) {
        visible_at_dump = {IsWindowVisible(here.hwnd()) != FALSE, IsWindowVisible(there.hwnd()) != FALSE};
        return crash::write_dump(folder, pointers);
    };
    crash::set_steps(timed);
    fail();
    EXPECT_EQ(visible_at_dump, (std::vector<bool>{false, false}));
    EXPECT_EQ(dumps_in(logs).size(), 1u);
}

// Five dumps are set up: copies of one real dump with the same id, listed in the logs folder's
// list. File i is dated 10 − i seconds ago, counted in 100 ns units. The first file, 9 s old, is
// therefore the oldest.
TEST_F(Filter, AtMostFiveDumpsStay) {
    // Five earlier dumps of the program, the first the oldest: copies of one.
    const auto written = crash::write_dump(logs, nullptr);
    ASSERT_FALSE(written.error) << *written.error;
    const auto listed = logger::read_list(logs);
    ASSERT_EQ(listed.size(), 1u);
    std::string list = std::string(logger::list_header) + "\r\n";
    for (int i = 1; i <= 5; ++i) {
        const std::string name = "crash_2024-01-01_00000000" + std::to_string(i) + "_1.dmp";
        const std::string path = paths::join(logs, name);
        ASSERT_TRUE(CopyFileW(tlx::to_wide(written.path).c_str(), tlx::to_wide(path).c_str(), FALSE));
        list += name + "\t" + listed[0].id + "\r\n";
        HANDLE file = CreateFileW(tlx::to_wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        const std::uint64_t when = logger::system_time_now() - (10 - i) * 10000000ULL;
        const FILETIME t{static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
        SetFileTime(file, nullptr, nullptr, &t);
        CloseHandle(file);
    }
    // The real dump is deleted so that exactly five remain before the failure.
    ASSERT_TRUE(DeleteFileW(tlx::to_wide(written.path).c_str()));
    ASSERT_TRUE(tests::write_file(paths::join(logs, std::string(logger::list_file_name)), list));
    ASSERT_EQ(dumps_in(logs).size(), 5u);

    crash::set_saving_reports(true);
    // The failure adds one dump, and the oldest one is removed. Both the folder and the list stay
    // at five entries.
    fail();
    const auto dumps = dumps_in(logs);
    EXPECT_EQ(dumps.size(), 5u);
    EXPECT_EQ(std::count(dumps.begin(), dumps.end(), "crash_2024-01-01_000000001_1.dmp"), 0)
        << "the oldest went for the new one";
    EXPECT_EQ(logger::read_list(logs).size(), 5u);
}

// The file is deleted when its handle goes, unless keep() was called.
TEST(CrashPendingFile, GoesUnlessKept) {
    tests::TempDir dir;
    const std::string dropped = dir.file("dropped.dmp");
    const std::string kept = dir.file("kept.dmp");
    {
        auto file = crash::PendingFile::create(dropped);
        ASSERT_TRUE(file) << file.error().message;
        DWORD written = 0;
        WriteFile(file->handle(), "MDMP", 4, &written, nullptr);
        EXPECT_TRUE(tests::file_exists(dropped));
    }
    EXPECT_FALSE(tests::file_exists(dropped)) << "a partly written file goes with its handle";
    {
        auto file = crash::PendingFile::create(kept);
        ASSERT_TRUE(file);
        DWORD written = 0;
        WriteFile(file->handle(), "MDMP", 4, &written, nullptr);
        ASSERT_TRUE(file->keep());
    }
    EXPECT_EQ(tests::read_file(kept), "MDMP");
}

class FatalError : public Crash {
protected:
    void fail(std::string_view message = "Broken list") {
        // Each fail() reports through fatal_error_hook with this call's source location.
        crash::fatal_error_hook(message, std::source_location::current());
    }
    tests::LogCapture captured;
};

// With reports off and the answer No, only the dialog step runs. The log keeps the full report at
// error level, while the dialog shows dialog_text's cut of it.
TEST_F(FatalError, NoRestoresNothingAndStartsNothing) {
    steps.answer = IDNO;
    fail();
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"dialog"}));
    ASSERT_EQ(steps.dialogs.size(), 1u);
    EXPECT_EQ(steps.captions[0], "Tallowix Error");
    EXPECT_EQ(steps.dialog_flags[0], 0x34u);
    EXPECT_EQ(steps.dialogs[0].find("Would you like to restart Tallowix?\r\n\r\n"), 0u);
    EXPECT_NE(steps.dialogs[0].find("\r\nMessage: Broken list\r\nTarget Site: "), std::string::npos);
    const auto lines = captured.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, logging::error);
    EXPECT_EQ(crash::dialog_text(lines.back().text), steps.dialogs[0]) << "the log has the whole report";
    EXPECT_NE(lines.back().text.find("\r\n\r\nStack:\r\n   0: "), std::string::npos) << lines.back().text;
    EXPECT_TRUE(dumps_in(logs).empty()) << "reports are off";
}

// Answering Yes repeats the taskbar and window restores after the dialog, then starts a new
// instance and ends with code 1.
TEST_F(FatalError, YesGivesTheDesktopBackAndStartsANewInstance) {
    crash::set_saving_reports(true);
    steps.answer = IDYES;
    fail();
    // The bars go and the desktop comes back before the dump, which can
    // take minutes; the answer's restore then finds it given back.
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"hide", "windows", "explorer", "dump", "dialog", "explorer",
                                                     "windows", "start", "end 1"}));
    const auto texts = captured.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "User restarted Tallowin due to an exception."), texts.end());
    const auto dumps = dumps_in(logs);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_NE(steps.dialogs[0].find("Crash dump: " + paths::join(logs, dumps[0])), std::string::npos);
    EXPECT_NE(steps.dialogs[0].find("window titles"), std::string::npos) << "the dialog says what a dump holds";
}

// The failed restart is shown as a second dialog, and no end step is recorded. A later error gets
// its own dialog, a third in all.
TEST_F(FatalError, AFailedRestartIsShownAndTheNextErrorAsksAgain) {
    steps.answer = IDYES;
    steps.start_error = "Unable to restart Tallowix: The system cannot find the file specified.";
    fail();
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"dialog", "explorer", "windows", "start", "dialog"}));
    EXPECT_EQ(steps.dialogs.back(), *steps.start_error + "\r\n\r\nTallowix ends now.");
    fail();
    EXPECT_EQ(steps.dialogs.size(), 3u) << "the dialog is not left marked open";
}

// A failure raised while the first dialog is open opens no second dialog. It is logged exactly
// once.
TEST_F(FatalError, AnErrorWhileTheDialogIsUpIsOnlyLogged) {
    steps.inside_dialog = [this] { fail("Second"); };
    fail("First");
    EXPECT_EQ(steps.dialogs.size(), 1u);
    int reports = 0;
    for (const auto& text : captured.texts()) reports += text.find("\r\nMessage: Second\r\n") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

// show_apart presents the box on another thread. The work posted to this thread stays queued,
// untouched.
TEST(CrashDialog, TheBoxLeavesTheFailedThreadsMessagesAlone) {
    // Work posted to the failing thread before the box: a box on that thread
    // would run it in its modal loop.
    MSG msg;
    // The peek creates this thread's queue, so PostThreadMessageW can succeed.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 7, 0, 0));
    DWORD presented_on = 0;
    message_box::set_presenter([&](HWND owner, const std::wstring& text, const std::wstring& caption, std::uint32_t) {
        presented_on = GetCurrentThreadId();
        EXPECT_EQ(owner, nullptr);
        EXPECT_EQ(text, L"Broken");
        EXPECT_EQ(caption, L"Tallowix Error");
        return IDYES;
    });
    EXPECT_EQ(message_box::show_apart("Broken", "Tallowix Error", MB_YESNO), IDYES);
    message_box::set_presenter(nullptr);
    EXPECT_NE(presented_on, 0u);
    EXPECT_NE(presented_on, GetCurrentThreadId());
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_APP + 7, WM_APP + 7, PM_REMOVE)) << "the posted work stays queued";
}

}  // namespace
