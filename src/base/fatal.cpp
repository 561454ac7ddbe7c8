/*
 * Ends the process on a broken invariant: an installed handler runs first and, should it return,
 * the message is logged with its source location before aborting.
 */
#include "base/fatal.h"

#include <atomic>
#include <cstdlib>

#include <fmt/format.h>

#include "base/logging.h"

namespace fatal {

namespace {
std::atomic<Handler> installed{nullptr};
}

void fatal_error(std::string_view message, const std::source_location& where) {
    if (Handler handler = installed.load()) handler(message, where);
    logging::log(logging::error,
                 fmt::format("{} at {}:{}", message, where.file_name(), where.line()));
    std::abort();
}

Handler set_handler(Handler handler) {
    return installed.exchange(handler);
}

}  // namespace fatal
