#pragma once
// The entry of the self-tests and the diagnostic snapshot that start-up and
// the run call, and the end of a self-test run; all of it is built in
// app/selftest (`self_tests::run` in self_tests.cpp, the run's end in
// run_end.cpp).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class WindowManager;
struct AppServices;

namespace self_tests {

// A piece of a self-test run's work (a scenario, the snapshot): pending
// while the token, or a copy of it, lives.
using WorkToken = std::shared_ptr<const void>;

// One of the scripted self-tests (named by its environment variable), or the
// diagnostic snapshot ("snapshot"), run with the window manager; `work`,
// when given, is the piece of work it is, carried by every timer it arms.
void run(std::string_view name, const std::shared_ptr<WindowManager>& window_manager, const std::string& snapshot,
         const WorkToken& work = nullptr);

// ---- a run that ends when its work is done ----
// A run with "--exit-after", a snapshot name and a self-test (a scenario
// that needs the name, or one of the snapshot's checks: PROPERTIES, BUGS,
// POPUPS) ends by itself once that work is done; "--exit-after" is then
// only its guard. `variable_set` tells whether a variable exists.
bool ends_when_done(bool with_exit_after, bool with_snapshot,
                    const std::function<bool(std::string_view variable)>& variable_set);

// Begins the calling thread's ending run: once every piece of work begun
// (`begin_work`) is done, and not before `snapshot_earliest_ms` have
// passed, `snapshot` runs as the last piece of work; once that is done too,
// `end` runs (the run quits as the bar's Exit does).
void begin_ending(std::uint32_t snapshot_earliest_ms, std::function<void()> snapshot, std::function<void()> end);
// A piece of work named `what` (a scenario's variable); none when no ending
// run was begun on the thread, or it is over.
WorkToken begin_work(std::string what);
// The pieces of work still pending, in the order they began; the snapshot
// as "snapshot" once it runs, as "snapshot (not yet run)" before.
std::vector<std::string> pending_work();
// The guard of "--exit-after" ends the run: logs, as a warning, the work
// still pending, if any.
void guard_reached(std::uint32_t exit_after_seconds);
// The message loop ended: nothing begins or ends the run any more, and what
// the snapshot and the end held is released.
void finish_ending();

}  // namespace self_tests
