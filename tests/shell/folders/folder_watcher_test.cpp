/*
 * Tests the directory watcher in three layers: helpers that build item paths, parse change buffers
 * and compute retry steps and delays; watcher threads started on real temporary directories; and
 * folders that take those changes on a UI thread. Thread tests pass options whose delivery and
 * retry sleep go to a Recorder, which the test thread waits on under a condition variable.
 * ThreadEnd wraps the options so the test learns when the watcher thread has released them and
 * ended. Each thread test sets the flag returned by start_watcher_thread and expects the thread to
 * end within stop_bound.
 */
#include "shell/folders/folder_watcher.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/folders/shell_folder.h"
#include "base/text.h"
#include "base/threads.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "../ui_thread.h"

namespace {

using shell_folder::FolderChange;
using shell_folder::FolderChangeKind;
using namespace std::chrono_literals;

// Upper bound for waits on events that should arrive quickly; only a failing test waits it out.
constexpr auto generous = 30s;
// The same bound as a millisecond count for tests::wait_until: 30s gives 30000.
constexpr auto generous_ms = static_cast<std::uint32_t>(std::chrono::milliseconds(generous).count());

// What a watcher thread handed on, and the delays it slept, for tests on
// the test's own thread.
class Recorder {
public:
    // Runs on the watcher thread; the push is under the lock, and the notify comes after the lock
    // is released so a woken waiter need not block on it again.
    void deliver(FolderChange change) {
        {
            std::lock_guard guard(lock_);
            changes_.push_back(std::move(change));
        }
        changed_.notify_all();
    }
    // Stands in for the watcher's retry sleep: records the delay it would have slept and wakes
    // waiters like deliver does.
    void slept(std::uint32_t delay) {
        {
            std::lock_guard guard(lock_);
            delays_.push_back(delay);
        }
        changed_.notify_all();
    }
    // Returns true once done(changes, delays) holds, or false after generous; the predicate is
    // checked under the lock each time either list grows.
    template <class Predicate>
    bool wait(Predicate done) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, generous, [&] { return done(changes_, delays_); });
    }
    // Copies taken under the lock, so the test can read them while the watcher keeps appending.
    std::vector<FolderChange> changes() {
        std::lock_guard guard(lock_);
        return changes_;
    }
    std::vector<std::uint32_t> delays() {
        std::lock_guard guard(lock_);
        return delays_;
    }

private:
    // Guards both lists; changed_ is notified on every append to either one.
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<FolderChange> changes_;
    std::vector<std::uint32_t> delays_;
};

// Compares whole changes, so path, old path, folder, kind and generation must all match.
bool contains(const std::vector<FolderChange>& changes, const FolderChange& wanted) {
    return std::find(changes.begin(), changes.end(), wanted) != changes.end();
}

// Used mostly to count Rescan changes, which carry no path to match on.
std::size_t count_kind(const std::vector<FolderChange>& changes, FolderChangeKind kind) {
    return std::count_if(changes.begin(), changes.end(), [kind](const FolderChange& c) { return c.kind == kind; });
}

// How soon a watcher ends once its stop flag is set: within one wait for
// changes (500 ms, a pending read being cancelled) or one step of a retry
// sleep (250 ms). The rest is margin for a busy machine.
constexpr auto stop_bound = 3s;

// Learns when a watcher thread ends: as it ends, the thread lets go of its
// options, and with them of a token tied to their delivery callback.
class ThreadEnd {
public:
    // The options with the token; their delivery callback must be set.
    shell_folder::WatcherOptions signalled(shell_folder::WatcherOptions options) {
        // The token owns no pointer; its deleter only sets the promise when the last copy is
        // destroyed. The promise is captured by shared pointer, so it stays alive even if this
        // ThreadEnd is gone first.
        std::shared_ptr<void> token(nullptr, [ended = ended_](void*) { ended->set_value(); });
        // Every copy of the options now holds the token through deliver, so the promise is set
        // only after all copies, the watcher thread's included, are gone. The token is captured
        // but not used in the body.
        options.deliver = [token, deliver = std::move(options.deliver)](FolderChange change) {
            deliver(std::move(change));
        };
        return options;
    }
    // Whether the thread ends within the time, from now.
    bool within(std::chrono::milliseconds time) { return ended_future_.wait_for(time) == std::future_status::ready; }

private:
    // Declared before ended_future_, which is initialised from it; swapping the two would read an
    // empty pointer.
    std::shared_ptr<std::promise<void>> ended_ = std::make_shared<std::promise<void>>();
    std::future<void> ended_future_ = ended_->get_future();
};

// Exact-match count, so a test can require a warning to be logged once rather than once per retry.
std::size_t count_lines(const tests::LogCapture& log, const std::string& text) {
    const auto texts = log.texts();
    return std::count(texts.begin(), texts.end(), text);
}

// The Win32 file calls below take wide paths, while the tests keep paths as narrow strings.
std::wstring wide(const std::string& path) {
    return tlx::to_wide(path);
}

// Options that hand the changes and the retry sleeps to the recorder (the
// sleeps return at once); the poll period is the watcher's own unless given.
shell_folder::WatcherOptions recorded(Recorder& recorder, std::optional<std::uint32_t> poll_ms = std::nullopt) {
    shell_folder::WatcherOptions options;
    // Left unset, the options keep their default poll period.
    if (poll_ms) options.poll_ms = *poll_ms;
    options.deliver = [&recorder](FolderChange change) { recorder.deliver(std::move(change)); };
    // Ignores the stop flag and returns at once, so back-off delays are recorded without being
    // waited out.
    options.retry_sleep = [&recorder](std::uint32_t delay, const std::atomic<bool>&) { recorder.slept(delay); };
    return options;
}

// A file made now in the watched directory is reported; then the watcher
// is stopped while its read is pending and its thread ends in time.
void expect_watched_then_stop(Recorder& recorder, ThreadEnd& end, const shell_folder::StopFlag& stop,
                              const std::string& path, std::uint64_t folder, std::uint64_t generation) {
    // A file made after the watcher has (re)bound proves it is reading the directory now at the
    // path.
    const std::string file = path + "\\probe.txt";
    ASSERT_TRUE(tests::write_file(file, "x"));
    // The generation must match too, showing the change comes from this watcher run.
    EXPECT_TRUE(recorder.wait([&](const auto& changes, const auto&) {
        return contains(changes, {file, std::nullopt, folder, FolderChangeKind::Created, generation});
    }));
    // The flag is shared with the watcher thread; setting it asks the thread to end.
    stop->exchange(true);
    EXPECT_TRUE(end.within(stop_bound));
}

// The cases expect one separator between path and name whatever trailing backslashes the path has,
// non-ASCII text to come out as the given bytes, and a name holding a lone surrogate unit to be
// converted rather than rejected.
TEST(FolderWatcher, ItemPaths) {
    struct Case {
        std::string watched;
        std::wstring name;
        std::string expected;
    };
    const Case cases[] = {
        {"C:\\", L"name", "C:\\name"},
        {"C:\\dir", L"a.txt", "C:\\dir\\a.txt"},
        {"C:\\dir\\\\\\", L"a.txt", "C:\\dir\\a.txt"},
        {"C:\\d\xc3\xa9", L"\x263A.txt", "C:\\d\xc3\xa9\\\xe2\x98\xba.txt"},
        {"C:\\dir", std::wstring(L"x") + wchar_t(0xD800) + L"y", "C:\\dir\\x\xef\xbf\xbdy"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_folder::watched_item_path(c.watched, c.name), c.expected);
}

// Builds a change buffer as ReadDirectoryChangesW fills it.
class NotifyBuffer {
public:
    // Appends one entry and links the previous one to it by setting its NextEntryOffset to the
    // distance between their starts; the last entry keeps 0, which ends the chain. Headers go
    // through memcpy because the byte vector gives no aligned struct.
    NotifyBuffer& add(DWORD action, const std::wstring& name, DWORD extra_name_bytes = 0) {
        const std::size_t start = bytes_.size();
        // The first entry has no predecessor to link.
        if (start) {
            FILE_NOTIFY_INFORMATION previous;
            std::memcpy(&previous, bytes_.data() + last_, sizeof previous);
            previous.NextEntryOffset = static_cast<DWORD>(start - last_);
            std::memcpy(bytes_.data() + last_, &previous, sizeof previous);
        }
        const std::size_t header = offsetof(FILE_NOTIFY_INFORMATION, FileName);
        // Entries are padded to a multiple of 4: the 12-byte header plus "ab" (4 bytes) plus 1
        // extra byte is 17, rounded to 20.
        const std::size_t size = (header + name.size() * 2 + extra_name_bytes + 3) & ~std::size_t(3);
        // Resizing fills with zeros, so padding and any extra name byte are zero.
        bytes_.resize(start + size, 0);
        FILE_NOTIFY_INFORMATION entry{};
        entry.Action = action;
        // The length is in bytes; an extra byte makes it odd, for the case where the reader must
        // drop the half character.
        entry.FileNameLength = static_cast<DWORD>(name.size() * 2 + extra_name_bytes);
        // Only the header is copied from the struct; the name is written right after it.
        std::memcpy(bytes_.data() + start, &entry, header);
        std::memcpy(bytes_.data() + start + header, name.data(), name.size() * 2);
        // Remembered so the next add can patch this entry's offset.
        last_ = start;
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t last_ = 0;
};

TEST(FolderWatcher, ReadsNotificationBuffers) {
    using K = FolderChangeKind;
    struct Case {
        const char* label;
        NotifyBuffer buffer;
        std::optional<std::string> old_name_before;
        std::vector<FolderChange> expected;
        std::optional<std::string> old_name_after;
    };
    // The reader is given "C:\\w\\" with a trailing separator, while the expected paths use d with
    // a single one.
    const std::string d = "C:\\w";
    const Case cases[] = {
        {"each action",
         NotifyBuffer()
             .add(FILE_ACTION_ADDED, L"a")
             .add(FILE_ACTION_REMOVED, L"b")
             .add(FILE_ACTION_MODIFIED, L"c")
             .add(9, L"unknown")
             .add(FILE_ACTION_RENAMED_OLD_NAME, L"old")
             .add(FILE_ACTION_RENAMED_NEW_NAME, L"new"),
         std::nullopt,
         {{d + "\\a", std::nullopt, 7, K::Created},
          {d + "\\b", std::nullopt, 7, K::Deleted},
          {d + "\\c", std::nullopt, 7, K::Changed},
          {d + "\\new", d + "\\old", 7, K::Renamed}},
         std::nullopt},
        {"a new name without its old one",
         NotifyBuffer().add(FILE_ACTION_RENAMED_NEW_NAME, L"new"),
         std::nullopt,
         {{d + "\\new", std::nullopt, 7, K::Renamed}},
         std::nullopt},
        {"an old name left at the end",
         NotifyBuffer().add(FILE_ACTION_RENAMED_OLD_NAME, L"x").add(FILE_ACTION_RENAMED_OLD_NAME, L"y"),
         std::nullopt,
         {},
         d + "\\y"},
        {"an odd byte of the name is ignored",
         NotifyBuffer().add(FILE_ACTION_ADDED, L"ab", 1),
         std::nullopt,
         {{d + "\\ab", std::nullopt, 7, K::Created}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<FolderChange> seen;
        std::optional<std::string> old_name = c.old_name_before;
        // old_name goes in and comes out, so a rename whose old and new names land in different
        // buffers can still be joined; in the cases an unknown action gives nothing and a second
        // old name replaces the first.
        shell_folder::read_notifications(c.buffer.bytes().data(), c.buffer.bytes().size(), "C:\\w\\", 7, old_name,
                                         [&seen](FolderChange change) { seen.push_back(std::move(change)); });
        EXPECT_EQ(seen, c.expected) << c.label;
        EXPECT_EQ(old_name, c.old_name_after) << c.label;
    }
}

// Steps are 250 ms and their count is the delay rounded up: 1100 gives 5. The stop flag ends the
// sleep after the step that set it, or before any step if already set.
TEST(FolderWatcher, SleepsInQuarterSecondSteps) {
    struct Case {
        std::uint32_t delay;
        int stop_after;  // steps before the flag is set; -1 never
        int expected_steps;
    };
    const Case cases[] = {{1000, -1, 4}, {1100, -1, 5}, {0, -1, 0}, {30000, -1, 120}, {30000, 2, 2}, {1000, 0, 0}};
    for (const auto& c : cases) {
        // Set from the start when stop_after is 0, so no step runs.
        std::atomic<bool> stop{c.stop_after == 0};
        int steps = 0;
        shell_folder::sleep_in_steps(c.delay, stop, [&](std::uint32_t step) {
            EXPECT_EQ(step, 250u);
            // With stop_after at -1 the count never matches and the sleep runs in full.
            if (++steps == c.stop_after) stop = true;
        });
        EXPECT_EQ(steps, c.expected_steps) << c.delay;
    }
    std::uint32_t delay = 1000;
    std::vector<std::uint32_t> delays;
    // Delays double from 1000 up to a 30000 cap: 16000 gives 30000 rather than 32000.
    for (int i = 0; i < 7; ++i, delay = shell_folder::next_retry_delay(delay)) delays.push_back(delay);
    EXPECT_EQ(delays, (std::vector<std::uint32_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    // The largest value gives the cap, with no wrap past zero.
    EXPECT_EQ(shell_folder::next_retry_delay(0xFFFFFFFF), 30000u);
}

TEST(FolderWatcher, ReportsChangesAndEndsWhenStopped) {
    tests::TempDir dir;
    Recorder recorder;
    ThreadEnd end;
    // Folder identity 41 and generation 2 must come back on every change.
    const auto stop = shell_folder::start_watcher_thread(dir.path(), 41, 2, end.signalled(recorded(recorder)));
    const auto has = [&](FolderChange wanted) {
        return recorder.wait([&](const auto& changes, const auto&) { return contains(changes, wanted); });
    };
    const std::string a = dir.file("a.txt"), b = dir.file("b.txt");
    ASSERT_TRUE(tests::write_file(a, "one"));
    EXPECT_TRUE(has({a, std::nullopt, 41, FolderChangeKind::Created, 2}));
    // Appending to an existing file gives a Changed change rather than Created.
    HANDLE file = CreateFileW(wide(a).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "two", 3, &written, nullptr);
    CloseHandle(file);
    EXPECT_TRUE(has({a, std::nullopt, 41, FolderChangeKind::Changed, 2}));
    // A move within the directory is one Renamed change carrying both the new and old paths.
    ASSERT_TRUE(MoveFileW(wide(a).c_str(), wide(b).c_str()));
    EXPECT_TRUE(has({b, a, 41, FolderChangeKind::Renamed, 2}));
    ASSERT_TRUE(DeleteFileW(wide(b).c_str()));
    EXPECT_TRUE(has({b, std::nullopt, 41, FolderChangeKind::Deleted, 2}));
    // Ordinary changes never make the watcher ask for a rescan.
    EXPECT_EQ(count_kind(recorder.changes(), FolderChangeKind::Rescan), 0u);

    stop->exchange(true);  // a read is pending: it is cancelled and waited for
    EXPECT_TRUE(end.within(stop_bound));
    // A watcher that bound at once never slept between attempts.
    EXPECT_TRUE(recorder.delays().empty());
}

TEST(FolderWatcher, MissingDirectoryIsRetriedWithBackOff) {
    tests::TempDir parent;
    const std::string path = parent.file("missing");
    tests::LogCapture log;
    Recorder recorder;
    std::mutex hold_lock;
    std::condition_variable released;
    bool release = false;
    auto options = recorded(recorder);
    // The first seven sleeps return at once; the eighth holds the thread so the delays and log can
    // be checked before it tries again.
    options.retry_sleep = [&](std::uint32_t delay, const std::atomic<bool>&) {
        recorder.slept(delay);
        if (recorder.delays().size() < 8) return;
        std::unique_lock guard(hold_lock);  // keeps the thread here until the test has looked
        released.wait(guard, [&] { return release; });
    };
    ThreadEnd end;
    const auto stop = shell_folder::start_watcher_thread(path, 5, 1, end.signalled(std::move(options)));
    // Asserted, since the checks below read lists the thread is still filling until it reaches the
    // eighth sleep.
    ASSERT_TRUE(recorder.wait([](const auto&, const auto& delays) { return delays.size() >= 8; }));
    // Delays double from 1000 and stay at the 30000 cap.
    EXPECT_EQ(recorder.delays(),
              (std::vector<std::uint32_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    // Eight failed attempts still log the warning only once.
    EXPECT_EQ(count_lines(log, "ChangeWatcher: Unable to watch " + path + "; trying again until it is available"),
              1u);
    EXPECT_TRUE(recorder.changes().empty());

    // Set before release, so the woken thread sees the flag and ends without another attempt; the
    // final check confirms no ninth delay.
    stop->exchange(true);
    {
        std::lock_guard guard(hold_lock);
        release = true;
    }
    released.notify_all();
    EXPECT_TRUE(end.within(stop_bound));
    EXPECT_EQ(recorder.delays().size(), 8u);
}

// Stopped while it sleeps between two attempts (here one sleep of a minute
// in steps of 250 ms), the watcher ends within a step.
TEST(FolderWatcher, StopEndsARetrySleep) {
    tests::TempDir parent;
    // Shared, so the recorder lives as long as the options copied into the watcher thread.
    auto recorder = std::make_shared<Recorder>();
    shell_folder::WatcherOptions options;
    options.deliver = [](FolderChange) {};
    // Records the sleep, then really sleeps a minute in steps, checking the watcher's own stop
    // flag.
    options.retry_sleep = [recorder](std::uint32_t, const std::atomic<bool>& stop) {
        recorder->slept(60000);
        shell_folder::sleep_in_steps(60000, stop);
    };
    ThreadEnd end;
    const auto stop =
        shell_folder::start_watcher_thread(parent.file("missing"), 6, 1, end.signalled(std::move(options)));
    // Once the sleep has begun, the stop must end it within stop_bound, far under the minute.
    ASSERT_TRUE(recorder->wait([](const auto&, const auto& delays) { return !delays.empty(); }));
    stop->exchange(true);
    EXPECT_TRUE(end.within(stop_bound));
}

// Wine keeps a deleted directory until its last handle closes, so the
// directory leaves its path here by being moved away.
TEST(FolderWatcher, DirectoryMovedAwayIsReportedOnceAndWatchedAgainWhenItReturns) {
    tests::TempDir parent;
    const std::string path = parent.file("watched"), away = parent.file("away");
    ASSERT_TRUE(CreateDirectoryW(wide(path).c_str(), nullptr));
    tests::LogCapture log;
    Recorder recorder;
    // A short poll period lets the watcher notice its directory leaving the path soon.
    auto options = recorded(recorder, 50);
    options.retry_sleep = [&](std::uint32_t delay, const std::atomic<bool>&) {
        recorder.slept(delay);
        // Moves the directory back during the third sleep, so the fourth attempt binds and delays
        // stop at three.
        if (recorder.delays().size() == 3) MoveFileW(wide(away).c_str(), wide(path).c_str());
    };
    ThreadEnd end;
    const auto stop = shell_folder::start_watcher_thread(path, 9, 4, end.signalled(std::move(options)));
    ASSERT_TRUE(MoveFileW(wide(path).c_str(), wide(away).c_str()));
    // Waits for both the third sleep and the second Rescan, the one sent once watching resumes.
    ASSERT_TRUE(recorder.wait([](const auto& changes, const auto& delays) {
        return delays.size() >= 3 && count_kind(changes, FolderChangeKind::Rescan) >= 2;
    }));
    EXPECT_EQ(recorder.delays(), (std::vector<std::uint32_t>{1000, 2000, 4000}));
    // One for the loss, one once it is watched again.
    EXPECT_EQ(recorder.changes(), (std::vector<FolderChange>(2, {{}, std::nullopt, 9, FolderChangeKind::Rescan, 4})));
    EXPECT_EQ(count_lines(log, "ChangeWatcher: " + path + " was renamed, replaced or removed"), 1u);
    EXPECT_EQ(count_lines(log, "ChangeWatcher: Unable to watch " + path + "; trying again until it is available"),
              1u);

    expect_watched_then_stop(recorder, end, stop, path, 9, 4);
}

TEST(FolderWatcher, ReplacedDirectoryIsNoticed) {
    tests::TempDir parent;
    const std::string path = parent.file("watched");
    ASSERT_TRUE(CreateDirectoryW(wide(path).c_str(), nullptr));
    tests::LogCapture log;
    Recorder recorder;
    ThreadEnd end;
    const auto stop = shell_folder::start_watcher_thread(path, 3, 8, end.signalled(recorded(recorder, 50)));
    // The directory at the path is now a different one; the watcher must see its open handle no
    // longer refers to the path.
    ASSERT_TRUE(MoveFileW(wide(path).c_str(), wide(path + " old").c_str()));
    ASSERT_TRUE(CreateDirectoryW(wide(path).c_str(), nullptr));
    ASSERT_TRUE(recorder.wait([](const auto& changes, const auto& delays) {
        return !delays.empty() && count_kind(changes, FolderChangeKind::Rescan) >= 2;
    }));
    EXPECT_EQ(count_lines(log, "ChangeWatcher: " + path + " was renamed, replaced or removed"), 1u);
    // Exactly one retry sleep before the new directory is watched.
    EXPECT_EQ(recorder.delays(), (std::vector<std::uint32_t>{1000}));
    expect_watched_then_stop(recorder, end, stop, path, 3, 8);  // the new directory
}

TEST(FolderWatcher, ThreadIsNamed) {
    tests::TempDir dir;
    std::mutex lock;
    std::string name;
    shell_folder::WatcherOptions options;
    // A short poll period so the first delivery comes quickly.
    options.poll_ms = 20;
    options.deliver = [&](FolderChange) {
        std::lock_guard guard(lock);
        // deliver runs on the watcher thread, so this reads that thread's name.
        name = threads::current_thread_name();
    };
    ThreadEnd end;
    const auto stop = shell_folder::start_watcher_thread(dir.path(), 1, 1, end.signalled(std::move(options)));
    ASSERT_TRUE(tests::write_file(dir.file("x"), "x"));
    // The result is not asserted: if nothing is delivered the name stays empty and the final check
    // fails.
    tests::wait_until(
        [&] {
            std::lock_guard guard(lock);
            return !name.empty();
        },
        generous_ms);
    stop->exchange(true);
    EXPECT_TRUE(end.within(stop_bound));
    EXPECT_EQ(name, "Tallowin folder watcher");
}

// Through a folder: the watcher's changes reach the folder on its thread.
TEST(FolderWatcher, FolderFollowsTheDirectory) {
    tests::on_ui_thread([] {
        tests::TempDir dir;
        tests::LogCapture log;
        ThreadEnd end;
        shell_folder::WatcherOptions options;
        // Changes arrive on the watcher thread and are posted, so apply_change runs on the UI
        // thread.
        options.deliver = [](FolderChange change) {
            dispatcher::post_from_any_thread([change] { ShellFolder::apply_change(change); });
        };
        auto folder = ShellFolder::create(dir.path(), end.signalled(std::move(options)));
        int calls = 0;
        folder->subscribe([&] { ++calls; });
        const auto names = [&] {
            std::vector<std::string> out;
            for (const auto& item : folder->items()) out.push_back(item->display_name());
            return out;
        };
        const auto logged = [&](const std::string& line) {
            // Pumps messages while waiting, so the posted changes are applied.
            return tests::pump_until([&] { return count_lines(log, line) > 0; });
        };
        const std::string a = dir.file("a.txt"), b = dir.file("b.txt");

        ASSERT_TRUE(tests::write_file(a, "x"));
        EXPECT_TRUE(logged("ShellFolder: Item Created: " + a));
        EXPECT_TRUE(tests::pump_until([&] { return names() == std::vector<std::string>{"a.txt"}; }));
        EXPECT_GE(calls, 1);
        ASSERT_TRUE(MoveFileW(wide(a).c_str(), wide(b).c_str()));
        EXPECT_TRUE(logged("ShellFolder: Item Renamed: From " + a + " to " + b));
        EXPECT_TRUE(tests::pump_until([&] { return names() == std::vector<std::string>{"b.txt"}; }));
        ASSERT_TRUE(tests::write_file(b, "changed"));
        EXPECT_TRUE(logged("ShellFolder: Item Changed: " + b));
        ASSERT_TRUE(DeleteFileW(wide(b).c_str()));
        EXPECT_TRUE(logged("ShellFolder: Item Deleted: " + b));
        EXPECT_TRUE(tests::pump_until([&] { return names().empty(); }));

        folder->close();
        // The promise is set only once the folder's copy of the options is gone and the watcher
        // thread has ended.
        folder.reset();  // lets go of its copy of the options
        EXPECT_TRUE(end.within(stop_bound));
    });
}

// A change still on its way from a watcher that its folder has stopped is
// not applied: the folder moved meanwhile, and the change is about the old
// directory. Here the old directory's "y.txt" is deleted, and that deletion
// would take the "y.txt" of the directory now at the path off the list.
TEST(FolderWatcher, ChangesOfAStoppedWatcherAreDropped) {
    tests::on_ui_thread([] {
        tests::TempDir parent;
        const std::string path = parent.file("watched"), y = path + "\\y.txt";
        ASSERT_TRUE(CreateDirectoryW(wide(path).c_str(), nullptr));
        ASSERT_TRUE(tests::write_file(y, "x"));
        auto recorder = std::make_shared<Recorder>();  // holds the changes on their way
        shell_folder::WatcherOptions options;
        // Changes are only recorded, not applied, so the test decides when the stale one reaches
        // the folder.
        options.deliver = [recorder](FolderChange change) { recorder->deliver(std::move(change)); };
        auto folder = ShellFolder::create(path, options);
        ASSERT_EQ(folder->items().size(), 1u);
        // Nonzero while watched; the rescan below drops it to 0 when the directory is gone.
        const auto first = folder->watcher_generation();
        EXPECT_NE(first, 0u);

        ASSERT_TRUE(DeleteFileW(wide(y).c_str()));
        const FolderChange deleted{y, std::nullopt, folder->identity(), FolderChangeKind::Deleted, first};
        ASSERT_TRUE(recorder->wait([&](const auto& changes, const auto&) { return contains(changes, deleted); }));

        // The directory leaves the path, and another one with a "y.txt" takes it.
        ASSERT_TRUE(MoveFileW(wide(path).c_str(), wide(path + " old").c_str()));
        folder->rescan();
        EXPECT_FALSE(folder->watched());
        EXPECT_EQ(folder->watcher_generation(), 0u);
        ASSERT_TRUE(CreateDirectoryW(wide(path).c_str(), nullptr));
        ASSERT_TRUE(tests::write_file(y, "x"));
        folder->rescan();
        ASSERT_TRUE(folder->watched());
        // A new watcher run gets a larger generation, which is how its changes are told from the
        // old run's.
        EXPECT_GT(folder->watcher_generation(), first);
        ASSERT_EQ(folder->items().size(), 1u);

        tests::LogCapture log;
        // Carries the old generation: the folder keeps its item and logs nothing.
        ShellFolder::apply_change(deleted);
        EXPECT_EQ(folder->items().size(), 1u);
        EXPECT_TRUE(log.texts().empty());
        // The same change from the running watcher is applied.
        FolderChange current = deleted;
        // Only the generation differs from the dropped change.
        current.watcher = folder->watcher_generation();
        ShellFolder::apply_change(current);
        EXPECT_TRUE(folder->items().empty());
        folder->close();
    });
}

// A folder whose directory leaves its path empties, retries and binds
// again once it is back.
TEST(FolderWatcher, FolderIsEmptiedAndBoundAgainWhenItsDirectoryReturns) {
    tests::on_ui_thread([] {
        tests::TempDir parent;
        const std::string path = parent.file("watched"), away = parent.file("away");
        ASSERT_TRUE(CreateDirectoryW(wide(path).c_str(), nullptr));
        ASSERT_TRUE(tests::write_file(path + "\\a.txt", "x"));
        tests::LogCapture log;
        shell_folder::WatcherOptions options;
        options.poll_ms = 50;
        auto folder = ShellFolder::create(path, options);
        ASSERT_EQ(folder->items().size(), 1u);
        int calls = 0;
        folder->subscribe([&] { ++calls; });

        ASSERT_TRUE(MoveFileW(wide(path).c_str(), wide(away).c_str()));
        // Pumps until the folder has given up the directory and set a retry timer.
        ASSERT_TRUE(tests::pump_until([&] { return !folder->available() && folder->retry_timer() != 0; }));
        EXPECT_TRUE(folder->items().empty());
        // Subscribers are told once about the emptying.
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(folder->watched());
        const std::string warning = "ChangeWatcher: Unable to watch " + path + "; trying again until it is available";
        EXPECT_TRUE(tests::pump_until([&] { return count_lines(log, warning) > 0; }));

        ASSERT_TRUE(MoveFileW(wide(away).c_str(), wide(path).c_str()));
        // Runs the retry now instead of waiting for the timer.
        tests::fire_timer(folder->retry_timer());
        EXPECT_TRUE(folder->available());
        EXPECT_TRUE(folder->watched());
        EXPECT_EQ(folder->items().size(), 1u);
        // A second notification for the items found on rebinding.
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(count_lines(log, "ShellFolder: Bound " + path + " to " + path), 1u);
        // The loss and the failed watch are each logged once, not once per attempt.
        EXPECT_EQ(count_lines(log, "ChangeWatcher: " + path + " was renamed, replaced or removed"), 1u);
        EXPECT_EQ(count_lines(log, warning), 1u);

        // And the new watcher reports.
        ASSERT_TRUE(tests::write_file(path + "\\b.txt", "x"));
        // The rebound folder receives changes from its new watcher.
        EXPECT_TRUE(tests::pump_until([&] { return folder->items().size() == 2; }));
        folder->close();
    });
}

}  // namespace
