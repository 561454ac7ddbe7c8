#pragma once
// What the XAML tests share: special numbers, and values shown in their
// display form in test output.

#include <limits>
#include <ostream>

#include "xaml/types/value.h"

namespace xaml {

inline void PrintTo(const Value& value, std::ostream* os) { *os << value.display(); }

namespace test {
inline constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();
}  // namespace test

}  // namespace xaml
