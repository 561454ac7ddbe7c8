/*
 * Reads a list of paths, checks each named settings file, and writes a report of the paths that
 * pass. To pass, a file must be valid UTF-8 within the size cap and parse to a non-empty JSON
 * object. Apart from the profile marker, it may hold only top-level keys that the defaults also
 * have, and a marker that is present must be exactly 1. It must also load strictly, and each of
 * its entries must come back unchanged, by json_equal, when the loaded settings are written out
 * again. The known-key object is built on the first check and shared by all later ones.
 */
#include "app/settings_check.h"

#include <nlohmann/json.hpp>

#include "app/command_line.h"
#include "settings/settings_file.h"
#include "base/files.h"
#include "base/text.h"

namespace settings_check {

using nlohmann::ordered_json;

namespace {

// check_file checks the profile marker's value on its own, so unknown_key and differs skip this
// key.
constexpr std::string_view marker_key = "TallowinProfile";

// Unicode white space (all of it lies in the Basic Multilingual Plane).
bool is_white_space(wchar_t c) {
    // Tab through carriage return, space, NEL, no-break space, the U+2000–U+200A spaces, the line
    // and paragraph separators and a few others; a single wchar_t unit is enough to hold each one.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string trim(std::string_view line) {
    const std::wstring wide = tlx::to_wide(line);
    std::size_t begin = 0;
    std::size_t end = wide.size();
    while (begin < end && is_white_space(wide[begin])) ++begin;
    while (end > begin && is_white_space(wide[end - 1])) --end;
    return tlx::to_utf8(std::wstring_view(wide).substr(begin, end - begin));
}

// A text parsed as a JSON object, or none.
std::optional<ordered_json> parse_object(std::string_view text) {
    // Parse failures, arrays, strings and numbers all give none.
    auto parsed = zq_settings::parse_json_text(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(parsed).value();
}

}  // namespace

std::optional<ordered_json> profile_marker(const ordered_json& object) {
    if (const auto it = object.find(marker_key); it != object.end()) return *it;
    return std::nullopt;
}

// Only top-level keys are compared, e.g. {"TallowinProfile": 1, "Foo": 0} has an unknown key when
// the defaults lack "Foo".
bool unknown_key(const ordered_json& file_object, const ordered_json& known_object) {
    for (auto it = file_object.begin(); it != file_object.end(); ++it) {
        if (it.key() != marker_key && !known_object.contains(it.key())) return true;
    }
    return false;
}

// The comparison runs one way only: keys that the written object has and the file lacks do not
// count, so a file may omit them.
bool differs(const ordered_json& file_object, const ordered_json& written_object) {
    for (auto it = file_object.begin(); it != file_object.end(); ++it) {
        if (it.key() == marker_key) continue;
        const auto written = written_object.find(it.key());
        if (written == written_object.end() || !json_equal(it.value(), *written)) return true;
    }
    return false;
}

bool json_equal(const ordered_json& a, const ordered_json& b) {
    // Both numbers are converted to double, so 3, 3u and 3.0 compare equal.
    if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!json_equal(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object() && b.is_object()) {
        // Objects with the same keys in a different order still compare equal, because each key is
        // looked up in b.
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !json_equal(it.value(), *other)) return false;
        }
        return true;
    }
    // Values of different kinds never match, e.g. "1" and 1, or null and false.
    if (a.type() != b.type()) return false;
    return a == b;
}

bool check_file(const std::string& path) {
    // The system reads a path only up to its first NUL: the file it opened
    // would not be the one the report names.
    if (path.empty() || path.find('\0') != path.npos) return false;
    // The program reads no larger settings or profile file.
    auto bytes = files::read_all(path, zq_settings::max_file_bytes);
    // An unreadable, oversized or invalid UTF-8 file fails; only a leading BOM is removed before
    // parsing.
    if (!bytes || !tlx::is_valid_utf8(*bytes)) return false;
    const std::string_view text = tlx::without_bom(*bytes);

    const auto file_object = parse_object(text);
    // The empty object {} fails.
    if (!file_object || file_object->empty()) return false;

    // The defaults depend only on the Windows version, which does not change.
    static const auto known = parse_object(zq_settings::Settings::defaults().to_json());
    if (!known || unknown_key(*file_object, *known)) return false;

    if (const auto marker = profile_marker(*file_object)) {
        // Only an unsigned integer 1 passes, so 1.0, -1, "1" and 2 all fail.
        if (!marker->is_number_unsigned() || marker->get<std::uint64_t>() != 1) return false;
    }

    auto loaded = zq_settings::Settings::from_json_text(text);
    if (!loaded) return false;
    const auto written = parse_object(loaded->to_json());
    return written && !differs(*file_object, *written);
}

int run(const std::string& list_path, const std::string& report_path) {
    auto list = files::read_all(list_path);
    if (!list || !tlx::is_valid_utf8(*list)) return 2;

    // The report starts with the BOM even when no path passes.
    std::string report(tlx::utf8_bom);
    std::string_view rest = tlx::without_bom(*list);
    // Each line is checked, including a last line with no newline; blank lines trim to empty and
    // check_file rejects them, and a passing path that is listed twice is reported twice.
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string path = trim(rest.substr(0, end));
        rest = end == rest.npos ? std::string_view() : rest.substr(end + 1);
        if (check_file(path)) {
            report += path;
            report += "\r\n";
        }
    }
    return files::write_all_flushed(report_path, report) ? 0 : 2;
}

std::optional<int> run_from_arguments(const std::vector<std::string>& args) {
    const auto at = command_line::find_option(args, "--check-settings");
    if (!at) return std::nullopt;
    // The option must be followed by two values, e.g. option at index 1 with 3 arguments gives 1 +
    // 2 >= 3, so the result is 2.
    if (*at + 2 >= args.size()) return 2;
    return run(args[*at + 1], args[*at + 2]);
}

}  // namespace settings_check
