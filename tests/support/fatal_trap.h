#pragma once
// Tests catch internal fatal errors as exceptions instead of aborting.

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tests {

struct FatalErrorRaised : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void throw_fatal_error(std::string_view message, const std::source_location& where);

}  // namespace tests

// Expects `statement` to raise the fatal error with exactly `text`.
#define EXPECT_FATAL_ERROR(statement, text)                                    \
    do {                                                                       \
        std::string raised_;                                                   \
        try {                                                                  \
            statement;                                                         \
        } catch (const tests::FatalErrorRaised& e) {                           \
            raised_ = e.what();                                                \
        }                                                                      \
        EXPECT_EQ(raised_, std::string(text)) << "fatal error of: " #statement; \
    } while (0)
