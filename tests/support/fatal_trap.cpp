/*
 * Raises each internal fatal error as a FatalErrorRaised carrying its message.
 */
#include "support/fatal_trap.h"

namespace tests {

void throw_fatal_error(std::string_view message, const std::source_location&) {
    throw FatalErrorRaised(std::string(message));
}

}  // namespace tests
