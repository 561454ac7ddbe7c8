// Entry point of every test program.

#include <gtest/gtest.h>

#include "base/fatal.h"
#include "support/fatal_trap.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Internal fatal errors unwind into the test as FatalErrorRaised.
    fatal::set_handler(&tests::throw_fatal_error);
    return RUN_ALL_TESTS();
}
