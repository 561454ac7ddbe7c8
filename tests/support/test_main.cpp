// Entry point of every test program.

#include <gtest/gtest.h>

#include "base/fatal.h"
#include "support/fatal_trap.h"
#include "support/leftovers.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Internal fatal errors unwind into the test as FatalErrorRaised.
    fatal::set_handler(&tests::throw_fatal_error);
    // A test that leaves windows or helper processes behind fails.
    testing::UnitTest::GetInstance()->listeners().Append(new tests::LeftoverCheck);
    return RUN_ALL_TESTS();
}
