#pragma once
// The end of a self-test run (its interface for the run is in
// app/core/later_services.h): the pieces of work it waits for, and the work
// whose code runs now. `group_test::arm_timer` hands the current work on to
// the timer it arms, so a scenario's chain of steps holds its work open
// until its last step has run, whatever the chain's shape. UI thread only.

#include "app/core/later_services.h"

namespace self_tests {

// The work whose code runs now on the calling thread; none outside of one.
WorkToken current_work();

// Makes the work the current one while the scope lives (none: no work is
// current); the one before comes back at its end.
class WorkScope {
public:
    explicit WorkScope(WorkToken work);
    ~WorkScope();
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;

private:
    WorkToken previous_;
};

}  // namespace self_tests
