#pragma once
// Test output shows values in their display form.

#include <ostream>

#include "xaml/value.h"

namespace xaml {

inline void PrintTo(const Value& value, std::ostream* os) { *os << value.display(); }

}  // namespace xaml
