#pragma once
// The running Windows version, read once per process.

#include <cstdint>

namespace winhelpers {

struct WindowsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;

    bool operator==(const WindowsVersion&) const = default;
    // 6.2 (Windows 8) or later.
    bool is_windows8_or_later() const { return major > 6 || (major == 6 && minor >= 2); }
};

// From RtlGetVersion (looked up at run time); zeros when it cannot be read.
WindowsVersion windows_version();

}  // namespace winhelpers
