#pragma once
// A time limit of the program set for one test and put back when the test
// ends: shortened where the other program never answers (the test then
// waits a fraction of a second for the time-out, not seconds), lengthened
// where a slow machine must still get its answer.

#include <cstdint>

#include "base/time_limit.h"

namespace tests {

class LimitForTest {
public:
    LimitForTest(tlx::TimeLimit& limit, std::uint32_t milliseconds) : limit_(limit) {
        limit_.set_for_tests(milliseconds);
    }
    ~LimitForTest() { limit_.restore(); }
    LimitForTest(const LimitForTest&) = delete;
    LimitForTest& operator=(const LimitForTest&) = delete;

private:
    tlx::TimeLimit& limit_;
};

}  // namespace tests
