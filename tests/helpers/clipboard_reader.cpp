// Reads the clipboard's Unicode text in a process of its own, as another
// program would. Reports: opened (1 or 0), text (the UTF-8 bytes in
// hexadecimal; absent when the clipboard holds no text), owner (the
// clipboard owner's window handle).

#include <algorithm>
#include <cstdio>
#include <string>

#include "helper_common.h"

int wmain() {
    const helper::Args args = helper::parse_args();
    std::map<std::string, std::string> report;
    const bool opened = OpenClipboard(nullptr) != FALSE;
    report["opened"] = std::string(opened ? "1" : "0");
    report["owner"] = helper::hex(GetClipboardOwner());
    if (opened) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
                const std::string text = tlx::to_utf8_until_nul(units, std::min<std::size_t>(GlobalSize(data) / sizeof(wchar_t), 1u << 20));
                std::string bytes;
                for (const unsigned char c : text) {
                    char pair[3];
                    std::snprintf(pair, sizeof pair, "%02x", c);
                    bytes += pair;
                }
                report["text"] = bytes;
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
    }
    helper::report_ready(args, report);
    return 0;
}
