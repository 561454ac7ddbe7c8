// Starting with Windows through the current user's Run key.

#include "app/properties/autostart.h"

#include <windows.h>

#include <fmt/format.h>

#include "app/core/portable.h"
#include "base/logging.h"
#include "base/text.h"
#include "xaml/styling/composite_format.h"
#include "xaml/styling/resources.h"
#include "xaml/types/lexical.h"

namespace autostart {

namespace {

// Closes a registry key when it goes.
class Key {
public:
    Key() = default;
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Hands the member's address to the open and create calls, so the destructor closes whatever
    // key they open.
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

void log_failure() {
    logging::log(logging::error, "PropertiesWindow: Unable to update registry autorun setting");
}

}  // namespace

std::optional<std::string> read_command(std::string_view key_path) {
    Key key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, tlx::to_wide(key_path).c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS)
        return std::nullopt;
    // A value larger than this buffer makes RegQueryValueExW fail, and it then counts as absent.
    BYTE buffer[max_value_bytes];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), tlx::to_wide(value_name).c_str(), nullptr, &type, buffer, &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    // size is in bytes, so halving it gives UTF-16 units; the min bounds it by the buffer.
    std::wstring text(reinterpret_cast<const wchar_t*>(buffer), std::min<std::size_t>(size, sizeof buffer) / 2);
    // Registry strings need not end in a single NUL, so the text stops at the first one and
    // neither a terminator nor an embedded NUL is kept.
    if (const auto nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
    return tlx::to_utf8(text);
}

std::string command_program_path(std::string_view command) {
    const std::string_view text = xaml::lex::trim(command);
    if (text.starts_with('"')) {
        const std::string_view rest = text.substr(1);
        // Without a closing quote, find gives npos and the rest of the text is taken whole.
        return std::string(rest.substr(0, rest.find('"')));
    }
    const std::string lower = tlx::ascii_lower(text);
    // Lowercasing keeps every position, so the index found in lower cuts the original:
    // "C:\App\Prog.EXE -min" gives "C:\App\Prog.EXE".
    if (const auto exe = lower.find(".exe"); exe != std::string::npos) return std::string(text.substr(0, exe + 4));
    // "notepad" gives "notepad.exe", and empty text gives ".exe".
    return std::string(text) + ".exe";
}

bool points_here(std::string_view command, std::string_view exe_path) {
    if (exe_path.empty()) return false;
    const std::string program = command_program_path(command);
    // Only an empty quoted pair ("") gets here, because unquoted text always yields at least
    // ".exe".
    if (program.empty()) return false;
    return portable::comparable_path(program) == portable::comparable_path(std::string(exe_path));
}

bool set_autostart(bool wanted, std::string_view exe_path, std::string_view key_path) {
    const std::wstring key_name = tlx::to_wide(key_path);
    const std::wstring name = tlx::to_wide(value_name);
    if (wanted) {
        // Two quotes alone would make Windows start nothing at every logon.
        if (exe_path.empty()) {
            logging::log(logging::error, "PropertiesWindow: Not starting with Windows: the program's path is unknown");
            return false;
        }
        Key key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                            nullptr, key.out(), nullptr) != ERROR_SUCCESS) {
            log_failure();
            return false;
        }
        // Quoting makes Windows treat a path with spaces as one program. The size passed below
        // counts the terminating NUL, in bytes.
        const std::wstring data = tlx::to_wide(fmt::format("\"{}\"", exe_path));
        if (RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS) {
            log_failure();
            return false;
        }
        return true;
    }
    const std::optional<std::string> command = read_command(key_path);
    // With no value, nothing is started at logon, so the request is already met without a write.
    if (!command) return true;
    // A value that starts another copy or another program stays.
    if (!points_here(*command, exe_path)) return true;
    Key key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_name.c_str(), 0, KEY_WRITE, key.out()) != ERROR_SUCCESS ||
        RegDeleteValueW(key.get(), name.c_str()) != ERROR_SUCCESS) {
        log_failure();
        return false;
    }
    return true;
}

CheckBoxState check_box_state(std::string_view exe_path, std::string_view key_path) {
    CheckBoxState state;
    const std::optional<std::string> command = read_command(key_path);
    // A missing or unreadable value leaves the box unchecked and without a tooltip.
    if (!command) return state;
    state.checked = points_here(*command, exe_path);
    if (!state.checked) {
        const std::optional<std::string> text = resources::find_string("autostart_other_program");
        // When the resource is missing, a built-in text with the same {0} slot is formatted
        // instead.
        state.tooltip = binding::format_composite(text ? *text : "Windows starts a different Tallowix now: {0}",
                                                  {xaml::Value::string(command_program_path(*command))});
    }
    return state;
}

}  // namespace autostart
