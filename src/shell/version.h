#pragma once
// The running Windows version, read once per process.

#include <cstdint>

namespace winhelpers {

struct WindowsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;

    bool operator==(const WindowsVersion&) const = default;
};

// From RtlGetVersion (looked up at run time); zeros when it cannot be read.
WindowsVersion windows_version();

}  // namespace winhelpers
