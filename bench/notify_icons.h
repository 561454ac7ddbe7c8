#pragma once
// What the benchmarks' icon owners send the bar: notify-icon messages in
// Windows' own record, one-colour 16 x 16 icons, and owner windows.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "shell/tray/tray.h"

namespace bench {

// One notify-icon message in Windows' 964-byte layout, with a tip of at
// most 127 UTF-16 units and the callback message 0x8100 + uid % 0x100.
inline std::vector<std::uint8_t> notify_message(std::uint32_t code, HWND owner, std::uint32_t uid,
                                                std::u16string_view tip, HICON icon) {
    std::vector<std::uint8_t> b(tray::notify_message_size, 0);
    auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    put(0, 0x34753423);
    put(4, code);
    put(8, 956);
    put(12, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(owner)));
    put(16, uid);
    put(20, tray::nif_message | tray::nif_tip | (icon ? tray::nif_icon : 0));
    put(24, 0x8100 + uid % 0x100);
    put(28, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(icon)));
    std::memcpy(b.data() + 32, tip.data(), std::min<std::size_t>(tip.size(), 127) * 2);
    return b;
}

// A 16 x 16 icon of one colour, as a program makes for its notify icon.
inline HICON one_colour_icon(std::uint32_t colour) {
    std::uint32_t pixels[16 * 16];
    for (std::uint32_t& p : pixels) p = 0xFF000000u | colour;
    HBITMAP colour_bitmap = CreateBitmap(16, 16, 1, 32, pixels);
    const std::uint8_t opaque[16 * 2] = {};
    HBITMAP mask = CreateBitmap(16, 16, 1, 1, opaque);
    ICONINFO info{TRUE, 0, 0, mask, colour_bitmap};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(colour_bitmap);
    DeleteObject(mask);
    return icon;
}

// A hidden window of a class of that name, to own notify icons.
inline HWND make_owner_window(const wchar_t* class_name) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                           nullptr);
}

}  // namespace bench
