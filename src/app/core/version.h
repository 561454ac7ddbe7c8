#pragma once
// The program's version, as the log and the version block name it.

#include <string_view>

namespace app {

// The four-part version of the run ("Tallowix 1.0.0.0 starting").
inline constexpr std::string_view version = "1.0.0.0";
// The three-part version of the log files' header.
inline constexpr std::string_view short_version = "1.0.0";

}  // namespace app
