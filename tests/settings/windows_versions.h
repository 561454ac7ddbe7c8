#pragma once
// The Windows versions the settings tests give the record's defaults.

#include "base/version.h"

namespace settings_test {

inline constexpr winhelpers::WindowsVersion windows_7{6, 1, 7601};
inline constexpr winhelpers::WindowsVersion windows_10{10, 0, 18362};
inline constexpr winhelpers::WindowsVersion windows_11{10, 0, 22000};

}  // namespace settings_test
