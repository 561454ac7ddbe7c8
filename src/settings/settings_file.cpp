// The settings file: decoding, the JSON reader, the strict and lenient
// parses, the legacy keys, the start-up load and saving.

#include "settings/settings_file.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/logging.h"
#include "base/text.h"
#include "settings/fields.h"
#include "settings/store.h"

namespace zq_settings {

using nlohmann::ordered_json;

namespace {

constexpr std::string_view null_reference = "Object reference not set to an instance of an object.";
constexpr std::string_view settings_type = "Tallowin.Utilities.Settings";

std::string conversion_message(std::string_view type_name, std::string_view key) {
    return fmt::format("The JSON value could not be converted to {}. Path: $.{}", type_name, key);
}

// A number as compact JSON; one beyond the double range, which JSON cannot
// write, as "Infinity" with its sign.
std::string number_text(const ordered_json& value) {
    if (value.is_number_float() && std::isinf(value.get<double>()))
        return value.get<double>() < 0 ? "-Infinity" : "Infinity";
    return value.dump();
}

std::string out_of_range_message(const ordered_json& value, std::string_view key) {
    return fmt::format("The value {} is out of range for {}.", number_text(value), key);
}

// The text itself is left out: it may be megabytes long.
std::string too_long_message(const fields::Info& info, std::string_view key) {
    return fmt::format("The text of {} is longer than {} characters.", key, info.max_length);
}

// ---- The JSON reader ----

// A number token as JSON writes it: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool is_number_token(std::string_view token) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
        return i - start;
    };
    if (i < token.size() && token[i] == '-') ++i;
    if (i < token.size() && token[i] == '0') ++i;
    else if (digits() == 0) return false;
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == token.size();
}

// Whether a number token lies beyond the double range. The reader converts
// with the same function and refuses the whole text for such a number.
bool beyond_double_range(std::string_view token) {
    return std::isinf(std::strtod(std::string(token).c_str(), nullptr));
}

// What the reader must not meet in a text: brackets nested deeper than it
// may recurse, and numbers beyond the double range, which make it refuse the
// whole text where only the setting that holds one is at fault.
struct TextScan {
    // Where a bracket opens one level more than the limit.
    std::optional<std::size_t> too_deep;
    // Where a NUL stands outside a string: the reader takes it for the end of
    // the text and would accept whatever follows.
    std::optional<std::size_t> nul;
    struct BigNumber {
        std::size_t offset;
        std::size_t length;
        std::size_t ordinal;  // its place among the text's numbers
        bool negative;
    };
    std::vector<BigNumber> big_numbers;
};

// Walks the text once, up to the first text-wide fault. Outside strings every
// run of number characters that begins with "-" or a digit is one number of a
// valid text; in an invalid one the reader fails anyway.
TextScan scan_text(std::string_view text, std::size_t depth_limit) {
    TextScan scan;
    std::size_t depth = 0;
    std::size_t numbers = 0;
    bool in_string = false;
    bool escaped = false;
    const auto in_number = [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '\0') {
            scan.nul = i;
            return scan;
        } else if (c == '[' || c == '{') {
            if (++depth > depth_limit) {
                scan.too_deep = i;
                return scan;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i + 1;
            while (end < text.size() && in_number(text[end])) ++end;
            const std::string_view token = text.substr(i, end - i);
            if (is_number_token(token) && beyond_double_range(token))
                scan.big_numbers.push_back({i, token.size(), numbers, c == '-'});
            ++numbers;
            i = end - 1;
        }
    }
    return scan;
}

// " at line L column C" of the last byte read when `read` bytes were read
// (lines and columns count from 1).
std::string position_suffix(std::string_view text, std::size_t read) {
    const std::size_t last = std::min(read > 0 ? read - 1 : 0, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < last; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format(" at line {} column {}", line, last - line_start + 1);
}

// The reader's own description: its exception text without the exception's
// name and without its position (which the caller adds in its own form).
std::string describe(const ordered_json::exception& error) {
    std::string_view text = error.what();
    if (const auto bracket = text.find("] "); text.starts_with("[json.exception.") && bracket != text.npos)
        text.remove_prefix(bracket + 2);
    if (text.starts_with("parse error")) {
        if (const auto colon = text.find(": "); colon != text.npos) text.remove_prefix(colon + 2);
    }
    return std::string(text);
}

// Builds the value tree from the reader's events, keeping object keys in file
// order; a key given twice keeps its first place and its last value. The
// numbers beyond the double range, which the reader was given as zeros, become
// infinities of their sign.
class TreeBuilder {
public:
    using json = ordered_json;

    explicit TreeBuilder(const std::vector<TextScan::BigNumber>& big_numbers) : big_numbers_(big_numbers) {}

    bool null() { return add(json(nullptr)); }
    bool boolean(bool value) { return add(json(value)); }
    bool number_integer(json::number_integer_t value) { return number(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return number(json(value)); }
    bool number_float(json::number_float_t value, const json::string_t&) { return number(json(value)); }
    bool string(json::string_t& value) { return add(json(std::move(value))); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(json::object()); }
    bool key(json::string_t& key) {
        key_ = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const json::exception& error) {
        error_position_ = position;
        error_ = describe(error);
        return false;
    }

    json& root() { return root_; }
    const std::optional<std::string>& error() const { return error_; }
    std::size_t error_position() const { return error_position_; }

private:
    // Adds a value to the open container (or makes it the root) and answers
    // where it now lives.
    json* place(json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }
    bool add(json value) {
        place(std::move(value));
        return true;
    }
    bool number(json value) {
        const std::size_t ordinal = numbers_++;
        if (next_big_ < big_numbers_.size() && big_numbers_[next_big_].ordinal == ordinal) {
            const double infinity = std::numeric_limits<double>::infinity();
            value = json(big_numbers_[next_big_++].negative ? -infinity : infinity);
        }
        return add(std::move(value));
    }
    bool open(json container) {
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    const std::vector<TextScan::BigNumber>& big_numbers_;
    std::size_t next_big_ = 0;
    std::size_t numbers_ = 0;
    json root_;
    // The open containers, outermost first. Only the innermost one grows, so
    // the pointers to its ancestors stay valid.
    std::vector<json*> open_;
    std::string key_;
    std::optional<std::string> error_;
    std::size_t error_position_ = 0;
};

// ---- Values of the settings ----

// A number written without fraction or exponent inside the signed 32-bit range.
std::optional<std::int32_t> json_int32(const ordered_json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return static_cast<std::int32_t>(number);
        return std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max())
            return static_cast<std::int32_t>(number);
    }
    return std::nullopt;
}

// An array of strings and nulls, each null kept as none.
std::optional<std::vector<std::optional<std::string>>> string_or_null_array(const ordered_json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::optional<std::string>> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        if (element.is_string()) out.emplace_back(element.get<std::string>());
        else if (element.is_null()) out.emplace_back(std::nullopt);
        else return std::nullopt;
    }
    return out;
}

std::optional<std::vector<std::string>> read_string_list(const ordered_json& value) {
    auto elements = string_or_null_array(value);
    if (!elements) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(elements->size());
    for (auto& element : *elements) out.push_back(element.value_or(std::string()));
    return out;
}

std::optional<NotifyIconBehaviorSetting> behavior_entry(const ordered_json& value) {
    if (!value.is_object()) return std::nullopt;
    NotifyIconBehaviorSetting entry;
    if (const auto it = value.find("Identifier"); it != value.end()) {
        if (it->is_string()) entry.identifier = it->get<std::string>();
        else if (!it->is_null()) return std::nullopt;
    }
    if (const auto it = value.find("Behavior"); it != value.end()) {
        const auto behavior = json_int32(*it);
        if (!behavior) return std::nullopt;
        entry.behavior = *behavior;
    }
    return entry;
}

std::optional<std::vector<NotifyIconBehaviorSetting>> behavior_list(const ordered_json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<NotifyIconBehaviorSetting> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto entry = behavior_entry(element);
        if (!entry) return std::nullopt;
        out.push_back(std::move(*entry));
    }
    return out;
}

template <class T>
inline constexpr bool always_false = false;

// Puts a JSON value into one setting's field; a message when it does not fit.
template <class Field>
std::optional<std::string> read_field(Field& field, const fields::Info& info, std::string_view key,
                                      const ordered_json& value) {
    const auto wrong_kind = [&] { return conversion_message(info.type_name, key); };
    if constexpr (std::is_same_v<Field, std::string>) {
        if (value.is_null()) return std::nullopt;
        if (!value.is_string()) return wrong_kind();
        const auto& text = value.get_ref<const std::string&>();
        if (!fields::text_fits(info, text)) return too_long_message(info, key);
        field = text;
    } else if constexpr (std::is_same_v<Field, bool>) {
        if (!value.is_boolean()) return wrong_kind();
        field = value.get<bool>();
    } else if constexpr (std::is_same_v<Field, std::int32_t>) {
        const auto number = json_int32(value);
        if (!number) return wrong_kind();
        if (*number < info.min || *number > info.max) return out_of_range_message(value, key);
        field = *number;
    } else if constexpr (std::is_same_v<Field, double>) {
        if (!value.is_number()) return wrong_kind();
        const double number = value.get<double>();
        if (!std::isfinite(number) || number < info.min || number > info.max) return out_of_range_message(value, key);
        field = number;
    } else if constexpr (std::is_enum_v<Field>) {
        const auto number = json_int32(value);
        if (!number) return wrong_kind();
        // A number that is no member changes nothing, without a message.
        if (*number >= 0 && *number <= info.max) field = static_cast<Field>(*number);
    } else if constexpr (std::is_same_v<Field, std::vector<std::string>>) {
        if (value.is_null()) return std::nullopt;
        auto list = read_string_list(value);
        if (!list) return wrong_kind();
        field = std::move(*list);
    } else if constexpr (std::is_same_v<Field, std::vector<NotifyIconBehaviorSetting>>) {
        if (value.is_null()) return std::nullopt;
        auto list = behavior_list(value);
        if (!list) return wrong_kind();
        field = std::move(*list);
    } else {
        static_assert(always_false<Field>);
    }
    return std::nullopt;
}

}  // namespace

// ---- Decoding ----

std::string decode_file_text(std::string_view bytes) {
    if (bytes.starts_with(tlx::utf8_bom)) {
        bytes.remove_prefix(tlx::utf8_bom.size());
    } else if (bytes.starts_with("\xFE\xFF")) {
        return tlx::decode_utf16(bytes.substr(2), false);
    } else if (bytes.starts_with("\xFF\xFE")) {
        return tlx::decode_utf16(bytes.substr(2), true);
    }
    if (tlx::is_valid_utf8(bytes)) return std::string(bytes);
    return tlx::to_utf8(tlx::to_wide(bytes));
}

// ---- The JSON reader ----

tlx::Result<ordered_json> parse_json_text(std::string_view text) {
    // The reader would skip a byte-order mark here; the one a text may have
    // is dropped before, and a second one is no JSON.
    if (text.starts_with(tlx::utf8_bom)) return tlx::fail("Unexpected byte-order mark" + position_suffix(text, 1));
    const TextScan scan = scan_text(text, max_json_depth);
    if (scan.too_deep) {
        return tlx::fail(fmt::format("The JSON value is nested more than {} levels deep{}", max_json_depth,
                                     position_suffix(text, *scan.too_deep + 1)));
    }
    if (scan.nul) return tlx::fail("Unexpected NUL character" + position_suffix(text, *scan.nul + 1));
    // Each big number becomes a zero padded with blanks, so that every other
    // byte keeps its place for the positions of syntax errors.
    std::string replaced;
    if (!scan.big_numbers.empty()) {
        replaced.assign(text);
        for (const auto& big : scan.big_numbers) {
            replaced.replace(big.offset, big.length, big.length, ' ');
            replaced[big.offset] = '0';
        }
        text = replaced;
    }
    TreeBuilder builder(scan.big_numbers);
    const bool parsed = ordered_json::sax_parse(text, &builder, ordered_json::input_format_t::json, true);
    if (!parsed || builder.error()) {
        const std::string description = builder.error().value_or("The JSON value could not be read");
        return tlx::fail(description + position_suffix(text, builder.error_position()));
    }
    return std::move(builder.root());
}

// ---- Settings from JSON ----

std::optional<std::string> Settings::apply_json_key(std::string_view key, const ordered_json& value) {
    const SettingId id = setting_id_from_name(key);
    if (is_setting(id)) {
        const fields::Info& info = fields::info(id);
        return fields::visit(*this, id, [&](auto& field) { return read_field(field, info, key, value); });
    }
    if (key == "MiddleMouseToClose") {
        if (value.is_null()) return std::nullopt;
        if (!value.is_boolean()) return conversion_message("System.Nullable`1[System.Boolean]", key);
        task_middle_click_action =
            value.get<bool>() ? TaskMiddleClickOption::CloseTask : TaskMiddleClickOption::OpenNewInstance;
        save_at_once = true;
        return std::nullopt;
    }
    if (key == "PinnedNotifyIcons") {
        if (value.is_null()) return std::string(null_reference);
        auto pinned = string_or_null_array(value);
        if (!pinned) return conversion_message("System.String[]", key);
        if (pinned->empty()) return std::nullopt;
        notify_icon_behaviors.clear();
        for (auto& identifier : *pinned)
            notify_icon_behaviors.push_back(
                {std::move(identifier), static_cast<std::int32_t>(NotifyIconBehavior::AlwaysShow)});
        save_at_once = true;
        return std::nullopt;
    }
    return std::nullopt;
}

tlx::Result<Settings> Settings::from_json_text(std::string_view text) {
    auto parsed = parse_json_text(tlx::without_bom(text));
    if (!parsed) return parsed.error();
    const ordered_json& root = *parsed;
    if (root.is_null()) return tlx::fail(std::string(null_reference));
    if (!root.is_object()) return tlx::fail(conversion_message(settings_type, ""));
    Settings settings = defaults();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (auto message = settings.apply_json_key(it.key(), it.value())) return tlx::fail(std::move(*message));
    }
    return settings;
}

tlx::Result<Settings::LenientRead> Settings::from_json_text_lenient(std::string_view text) {
    auto parsed = parse_json_text(tlx::without_bom(text));
    if (!parsed) return parsed.error();
    const ordered_json& root = *parsed;
    if (!root.is_object()) return tlx::fail(conversion_message(settings_type, ""));
    LenientRead read{defaults(), {}};
    for (auto it = root.begin(); it != root.end(); ++it) {
        // apply_json_key leaves the record as it was when it answers a message.
        if (auto message = read.settings.apply_json_key(it.key(), it.value()))
            read.messages.push_back(std::move(*message));
    }
    return read;
}

// ---- The settings file ----

std::string companion_path(std::string_view path, std::string_view extension) {
    const auto separator = path.find_last_of("\\/");
    const auto dot = path.rfind('.');
    const bool has_extension = dot != path.npos && (separator == path.npos || dot > separator);
    std::string out(has_extension ? path.substr(0, dot) : path);
    out += '.';
    out += extension;
    return out;
}

std::optional<Settings> load_backup(const std::string& settings_path) {
    const std::string backup = companion_path(settings_path, "json.bak");
    auto bytes = files::read_all(backup, max_file_bytes);
    if (!bytes) return std::nullopt;
    auto settings = Settings::from_json_text(decode_file_text(*bytes));
    if (!settings) return std::nullopt;
    logging::log(logging::info, fmt::format("SettingsManager: Using the last good settings from {}", backup));
    return std::move(settings).value();
}

StartupLoad load_at_startup(const std::string& path, const BusyFileWait& wait) {
    std::optional<Settings> result;
    BackupRule rule = BackupRule::KeepGoodFile;
    auto bytes = files::try_while_held(wait, &files::is_held_by_another_program,
                                       [&] { return files::read_all(path, max_file_bytes); });
    if (!bytes) {
        if (!files::is_not_found(bytes.error())) {
            logging::log(logging::error,
                         fmt::format("SettingsManager: Error loading settings file: {}", bytes.error().message));
            rule = BackupRule::KeepUnreadFile;
        }
        result = load_backup(path);
    } else {
        const std::string text = decode_file_text(*bytes);
        auto strict = Settings::from_json_text(text);
        if (strict) {
            if (strict->save_at_once) save_to_file(path, *strict);
            result = std::move(strict).value();
        } else {
            logging::log(logging::error,
                         fmt::format("SettingsManager: Error loading settings file: {}", strict.error().message));
            const std::string unreadable = companion_path(path, "json.unreadable");
            if (auto copied = files::copy_replacing(path, unreadable))
                logging::log(logging::info,
                             fmt::format("SettingsManager: Kept the unreadable settings file as {}", unreadable));
            else
                logging::log(logging::error, fmt::format("SettingsManager: Unable to keep a copy of the settings file: {}",
                                                         copied.error().message));
            if (auto lenient = Settings::from_json_text_lenient(text)) {
                for (const auto& message : lenient->messages)
                    logging::log(logging::warning, fmt::format("SettingsManager: Ignored a setting: {}", message));
                result = std::move(lenient->settings);
            } else {
                result = load_backup(path);
            }
        }
    }
    if (!result) {
        logging::log(logging::info, "SettingsManager: Using default settings");
        result = Settings::defaults();
    }
    return {std::move(*result), rule};
}

// ---- Saving ----

namespace {

// Keeps what the save is about to replace. A file that passes the strict
// parse becomes the backup when the rule lets it (a failed copy is ignored).
// Any other file is the user's own, hand-edited or damaged (the program
// writes only files that pass): it is kept as the unreadable copy, moved
// there when it is too large to be read, and an error is the answer when
// that fails, so that the save leaves the file in place. A file that is
// missing or cannot be read now (another program holds it, and so keeps the
// save from replacing it too) is left to the replacement.
tlx::Result<void> keep_current_file(const std::string& path, BackupRule rule) {
    auto bytes = files::read_all(path, max_file_bytes);
    const bool too_large = !bytes && files::is_too_large(bytes.error());
    if (!bytes && !too_large) return {};
    if (!too_large && Settings::from_json_text(decode_file_text(*bytes))) {
        if (rule != BackupRule::KeepBackup) (void)files::copy_replacing(path, companion_path(path, "json.bak"));
        return {};
    }
    const std::string unreadable = companion_path(path, "json.unreadable");
    const auto kept = too_large ? files::move_replacing(path, unreadable) : files::copy_replacing(path, unreadable);
    if (!kept)
        return tlx::fail(fmt::format("Unable to keep a copy of the settings file: {}", kept.error().message),
                         kept.error().code);
    logging::log(logging::info, fmt::format("SettingsManager: Kept the unreadable settings file as {}", unreadable));
    return {};
}

}  // namespace

void save_to_file(const std::string& path, const Settings& settings) {
    BackupRule rule = BackupRule::KeepGoodFile;
    save_to_file(path, settings, rule);
}

void save_to_file(const std::string& path, const Settings& settings, BackupRule& rule, const BusyFileWait& wait) {
    const auto failed = [](const tlx::Error& error) {
        const std::string message = "SettingsManager: Error saving settings file: " + error.message;
        logging::log(logging::error, message);
        detail::report_save_error(message);
    };
    if (auto made = files::create_folders(files::parent_folder(path)); !made) return failed(made.error());
    const std::string temporary = companion_path(path, "json.tmp");
    if (auto written = files::write_all_flushed(temporary, settings.to_json()); !written)
        return failed(written.error());
    if (auto kept = keep_current_file(path, rule); !kept) return failed(kept.error());
    if (auto moved = files::replace_when_free(temporary, path, wait); !moved) return failed(moved.error());
    if (rule == BackupRule::KeepUnreadFile) rule = BackupRule::KeepBackup;
}

}  // namespace zq_settings
