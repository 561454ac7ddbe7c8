// Another program telling the windows of the desktop that a setting changed
// (WM_SETTINGCHANGE), as Control Panel does after the user changed the
// regional formats: "--mode intl" first writes "--value" to the value
// "--name" under HKEY_CURRENT_USER\"--key" (when a key is given), then
// sends "intl" to "--target" (a window handle, or "broadcast" for every
// top-level window). "--mode hostile" sends what other programs may send
// instead: a null lParam, a text of 65,536 characters, texts that are
// almost "intl"; with "--garbage" it then sends pointers that point at
// nothing in this process, after it reported.
// Reports: sent (how many messages were sent), pid.

#include "helper_common.h"

#include <string>

namespace {

LRESULT send_change(HWND target, LPARAM lparam) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(target, WM_SETTINGCHANGE, 0, lparam, SMTO_ABORTIFHUNG, 5000, &result);
    return static_cast<LRESULT>(result);
}

}  // namespace

int wmain() {
    const helper::Args args = helper::parse_args();
    const std::string target_text = args.option("--target", "broadcast");
    const HWND target = target_text == "broadcast"
                            ? HWND_BROADCAST
                            : reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(target_text, nullptr, 0)));
    int sent = 0;
    if (args.option("--mode") == "intl") {
        const std::string key = args.option("--key");
        if (!key.empty()) {
            const std::wstring value = tlx::to_wide(args.option("--value"));
            const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, tlx::to_wide(key).c_str(),
                                                   tlx::to_wide(args.option("--name")).c_str(), REG_SZ, value.c_str(),
                                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
            if (status != ERROR_SUCCESS) return 2;
        }
        send_change(target, reinterpret_cast<LPARAM>(L"intl"));
        ++sent;
        helper::report_ready(args, {{"sent", std::to_string(sent)}, {"pid", std::to_string(GetCurrentProcessId())}});
        return 0;
    }
    send_change(target, 0);
    std::wstring long_text(65536, L'x');
    send_change(target, reinterpret_cast<LPARAM>(long_text.c_str()));
    sent += 2;
    for (const wchar_t* text : {L"INTL", L"intl2", L" intl", L"int", L"intl\x2028", L"\xD800intl"}) {
        send_change(target, reinterpret_cast<LPARAM>(text));
        ++sent;
    }
    helper::report_ready(args, {{"sent", std::to_string(sent)}, {"pid", std::to_string(GetCurrentProcessId())}});
    if (args.flag("--garbage")) {
        // Whatever the system makes of these on this side, the receiver
        // must come through.
        for (const UINT_PTR address : {UINT_PTR{0x10}, UINT_PTR{0x7FFFFFFE0000}}) send_change(target, address);
    }
    return 0;
}
