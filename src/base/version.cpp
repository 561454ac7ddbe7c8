/*
 * Reads the Windows version once per process from ntdll's RtlGetVersion, found at run time, and
 * keeps it in a function-local static.
 */
#include "base/version.h"

#include <windows.h>

namespace winhelpers {

WindowsVersion windows_version() {
    static const WindowsVersion version = [] {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = 276;
        using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
        if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
            if (auto fn = reinterpret_cast<RtlGetVersionFn>(GetProcAddress(ntdll, "RtlGetVersion")))
                fn(&info);
        }
        // Without ntdll or RtlGetVersion, the zero-filled info gives 0.0.0.
        return WindowsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
    }();
    return version;
}

}  // namespace winhelpers
