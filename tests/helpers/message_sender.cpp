// Sends and posts messages to windows of another process, as any other
// program on the desktop can, in the order given, then reports and ends.
//   --send <hwnd> <message> <wparam> <lparam>   SendMessageTimeoutW (60 s)
//   --post <hwnd> <message> <wparam> <lparam>   PostMessageW
// Numbers are decimal or 0x hex. Reports, for the n-th request (from 0),
// "sent<n>" (the answer, or "timeout") or "posted<n>" (1 or 0).

#include <string>

#include "helper_common.h"

namespace {

std::uint64_t number(const std::string& text) { return std::stoull(text, nullptr, 0); }

}  // namespace

int wmain() {
    const helper::Args args = helper::parse_args();
    std::map<std::string, std::string> report;
    int n = 0;
    for (std::size_t i = 0; i + 4 < args.rest.size(); ++i) {
        const std::string& kind = args.rest[i];
        if (kind != "--send" && kind != "--post") continue;
        const auto window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(number(args.rest[i + 1])));
        const auto message = static_cast<UINT>(number(args.rest[i + 2]));
        const auto wparam = static_cast<WPARAM>(number(args.rest[i + 3]));
        const auto lparam = static_cast<LPARAM>(number(args.rest[i + 4]));
        i += 4;
        const std::string index = std::to_string(n++);
        if (kind == "--post") {
            report["posted" + index] = PostMessageW(window, message, wparam, lparam) ? "1" : "0";
            continue;
        }
        DWORD_PTR answer = 0;
        const LRESULT sent = SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, 60000, &answer);
        report["sent" + index] = sent ? std::to_string(static_cast<long long>(answer)) : "timeout";
    }
    helper::report_ready(args, report);
    return 0;
}
