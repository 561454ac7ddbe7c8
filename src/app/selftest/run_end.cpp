// The end of a self-test run: the pieces of work it waits for (each
// scenario, then the snapshot), the work whose code runs now, and the end
// once all are done.

#include "app/selftest/run_end.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/selftest/harness.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "shell/runtime/dispatcher.h"

namespace self_tests {

namespace {

// The variables whose self-tests end a run by themselves: the scenarios
// that need a snapshot name and the snapshot's checks. (The crash test
// ends its run its own way.)
constexpr std::string_view ending_variables[] = {
    "TALLOWIN_TEST_GROUPING", "TALLOWIN_TEST_DESKTOPS", "TALLOWIN_TEST_FEATURES",   "TALLOWIN_TEST_USABILITY",
    "TALLOWIN_TEST_LANGUAGE", "TALLOWIN_TEST_COMBO",    "TALLOWIN_TEST_MENUCLICK",  "TALLOWIN_TEST_INTERACT",
    "TALLOWIN_TEST_PROPERTIES", "TALLOWIN_TEST_BUGS",   "TALLOWIN_TEST_POPUPS",
};

struct Ending {
    WorkToken current;
    bool begun = false;
    bool over = false;
    bool snapshot_due = false;
    bool snapshot_started = false;
    bool check_posted = false;
    std::function<void()> snapshot;
    std::function<void()> end;
    std::uint64_t next_id = 0;
    // The live pieces of work, in the order they began.
    std::vector<std::pair<std::uint64_t, std::string>> pending;
};

tlx::PerThread<Ending>& endings() {
    static tlx::PerThread<Ending> records;
    return records;
}

// The thread's record; none once it went at the thread's end.
Ending* ending() {
    return endings().get();
}

void check();

void post_check(Ending& e) {
    if (e.over || e.check_posted) return;
    e.check_posted = true;
    dispatcher::post([] { check(); });
}

// A piece of work: when it goes, the run looks (from posted work, never in
// the middle of whatever dropped it) whether everything is done.
struct Work {
    std::uint64_t id = 0;
    ~Work() {
        Ending* e = ending();
        if (!e) return;
        std::erase_if(e->pending, [this](const auto& entry) { return entry.first == id; });
        post_check(*e);
    }
};

void check() {
    Ending* e = ending();
    if (!e) return;
    e->check_posted = false;
    if (!e->begun || e->over || !e->pending.empty()) return;
    if (!e->snapshot_started) {
        if (!e->snapshot_due) return;
        e->snapshot_started = true;
        const WorkToken work = begin_work("snapshot");
        const WorkScope scope(work);
        if (e->snapshot) e->snapshot();
        return;  // the snapshot's work goes when its last capture is done
    }
    e->over = true;
    logging::log(logging::info, "SelfTest: every self-test is done; the run ends");
    if (e->end) e->end();
}

}  // namespace

WorkToken current_work() {
    const Ending* e = ending();
    return e ? e->current : nullptr;
}

WorkScope::WorkScope(WorkToken work) {
    if (Ending* e = ending()) previous_ = std::exchange(e->current, std::move(work));
}

WorkScope::~WorkScope() {
    if (Ending* e = ending()) e->current = std::move(previous_);
}

bool ends_when_done(bool with_exit_after, bool with_snapshot,
                    const std::function<bool(std::string_view variable)>& variable_set) {
    if (!with_exit_after || !with_snapshot) return false;
    return std::any_of(std::begin(ending_variables), std::end(ending_variables),
                       [&](std::string_view variable) { return variable_set(variable); });
}

void begin_ending(std::uint32_t snapshot_earliest_ms, std::function<void()> snapshot, std::function<void()> end) {
    Ending* e = ending();
    if (!e || e->begun) return;
    e->begun = true;
    e->snapshot = std::move(snapshot);
    e->end = std::move(end);
    // The earliest time is no work of anybody's.
    const WorkScope none(nullptr);
    group_test::arm_timer(snapshot_earliest_ms, [] {
        if (Ending* now = ending()) {
            now->snapshot_due = true;
            check();
        }
    });
}

WorkToken begin_work(std::string what) {
    Ending* e = ending();
    if (!e || !e->begun || e->over) return nullptr;
    auto work = std::make_shared<Work>();
    work->id = ++e->next_id;
    e->pending.emplace_back(work->id, std::move(what));
    return work;
}

std::vector<std::string> pending_work() {
    std::vector<std::string> names;
    const Ending* e = ending();
    if (!e || !e->begun) return names;
    for (const auto& entry : e->pending) names.push_back(entry.second);
    if (!e->snapshot_started && !e->over) names.emplace_back("snapshot (not yet run)");
    return names;
}

void guard_reached(std::uint32_t exit_after_seconds) {
    Ending* e = ending();
    if (!e || !e->begun || e->over) return;
    const std::vector<std::string> pending = pending_work();
    e->over = true;
    logging::log(logging::warning,
                 fmt::format("SelfTest: --exit-after {} ended the run before its self-tests were done; still "
                             "pending: {}",
                             exit_after_seconds, fmt::join(pending, ", ")));
}

void finish_ending() {
    if (Ending* e = ending()) {
        e->over = true;
        e->current.reset();
        // What they hold (the run's window manager) goes now, before the
        // run's shutdown, not with the thread's record at its very end.
        e->snapshot = nullptr;
        e->end = nullptr;
    }
}

}  // namespace self_tests
