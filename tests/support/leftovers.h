#pragma once
// What a test leaves behind: the top-level windows of this process and of
// the other processes on the desktop, and the helper processes it started
// (tests::HelperProcess) that still run.
//
// The test runner (test_main.cpp) takes a `Leftovers` snapshot before each
// test and, after the test's fixture is gone, waits for everything that came
// since to go; what is still there fails the test, named by window class,
// title and program.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tests {

// One window or helper process of a snapshot.
struct LeftThing {
    std::uintptr_t id = 0;  // the window handle, or the helper's process id
    std::string text;       // what a failure names
    bool suite_may_keep = false;  // a suite's fixture may hold it from test to test
};

// The windows and running helpers of this moment, without those kept on
// purpose for the process's whole life (see leftovers.cpp).
std::vector<LeftThing> leftover_snapshot();

// What `now` holds that `before` did not; without what a suite may keep
// from test to test when `of_test`.
std::vector<LeftThing> left_since(const std::vector<LeftThing>& before, const std::vector<LeftThing>& now,
                                  bool of_test);

// The listener: fails a test that leaves windows or helper processes behind,
// and a test suite whose fixture's suite-wide part (SetUpTestSuite) does.
class LeftoverCheck : public testing::EmptyTestEventListener {
public:
    // `guard_ms`: how long windows and helpers may take to go after the test,
    // a guard: a closed window goes within a second, a program ending on a
    // loaded machine within a few; the wait ends as soon as they are gone.
    explicit LeftoverCheck(std::uint32_t guard_ms = 60000) : guard_ms_(guard_ms) {}
    void OnTestSuiteStart(const testing::TestSuite& suite) override;
    void OnTestSuiteEnd(const testing::TestSuite& suite) override;
    void OnTestStart(const testing::TestInfo& info) override;
    void OnTestEnd(const testing::TestInfo& info) override;

private:
    // Waits for what came since `before` to go; fails naming what stays,
    // which it returns.
    std::vector<LeftThing> check(const std::vector<LeftThing>& before, bool of_test, const char* what) const;

    std::uint32_t guard_ms_;
    std::vector<LeftThing> suite_before_;
    std::vector<LeftThing> test_before_;
};

}  // namespace tests
