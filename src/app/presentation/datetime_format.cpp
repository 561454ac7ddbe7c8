/*
 * Formats a DateTime as text from a standard format letter or a custom pattern, using the pattern
 * strings, names and separators of a DateTimeFormat record. `format` picks the pattern; for a
 * calendar that is not Gregorian it first asks the system for the date part through a
 * SystemDateReader. Each custom pattern runs through an Interpreter, which walks the pattern once
 * and writes through an Output. Output caps the result at max_result_bytes and stops taking pieces
 * once one does not fit. A CalendarRule decides whether a year is the Gregorian one, moved by a
 * fixed offset, or read from the system's text.
 */
#include "app/presentation/datetime_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "base/text.h"

namespace datetime {

namespace {

// The remainder in 0 .. divisor - 1 even for a negative value: -1 modulo 12 is 11, where the %
// operator alone gives -1.
std::int64_t non_negative_modulo(std::int64_t value, std::int64_t divisor) {
    const std::int64_t rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

// A result under construction, at most max_result_bytes long: once a piece
// does not fit, nothing more goes in. A field goes in whole or not at all;
// literal text keeps the whole characters that fit.
class Output {
public:
    // Appends to the caller's string, so text already in it counts against the limit;
    // system_date_with_time relies on this when its second Output continues after the date.
    explicit Output(std::string& text) : text_(text) {}

    bool full() const { return full_; }

    void add(std::string_view piece) {
        if (full_) return;
        if (piece.size() > room()) {
            full_ = true;
            return;
        }
        text_.append(piece);
    }

    // Cut example: with 2 bytes of room and the piece "aé" (61 C3 A9), fits starts at 2, lands on
    // the continuation byte A9 and backs up to 1, so only "a" is kept rather than half of "é".
    void add_literal(std::string_view piece) {
        if (full_) return;
        if (piece.size() > room()) {
            std::size_t fits = room();
            // Back to the first byte of a character (UTF-8 continuation
            // bytes are 10xxxxxx).
            while (fits > 0 && (static_cast<unsigned char>(piece[fits]) & 0xC0) == 0x80) --fits;
            text_.append(piece.substr(0, fits));
            full_ = true;
            return;
        }
        text_.append(piece);
    }

    // Takes back a "." that the text ends with (the point before a fraction
    // that writes nothing).
    void drop_trailing_point() {
        if (!full_ && !text_.empty() && text_.back() == '.') text_.pop_back();
    }

    // A number zero-padded to at least `width` characters, a minus sign
    // counted in the width.
    void add_number(std::int64_t value, std::size_t width) {
        std::array<char, 24> digits{};
        const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
        const std::string_view text(digits.data(), static_cast<std::size_t>(end - digits.data()));
        const std::string_view sign = value < 0 ? text.substr(0, 1) : std::string_view();
        const std::string_view magnitude = text.substr(sign.size());
        width = std::min(width, max_number_width);
        const std::size_t padding = width > text.size() ? width - text.size() : 0;
        if (full_) return;
        // The number and its padding go in whole or the Output is marked full; room is measured as
        // in room(), so an already over-long text leaves none.
        if (text.size() + padding > max_result_bytes - std::min(text_.size(), max_result_bytes)) {
            full_ = true;
            return;
        }
        text_.append(sign);
        text_.append(padding, '0');
        text_.append(magnitude);
    }

private:
    std::size_t room() const { return max_result_bytes - std::min(text_.size(), max_result_bytes); }

    std::string& text_;
    bool full_ = false;
};

// Characters with a meaning in a custom pattern; everything else is copied.
constexpr std::array<bool, 256> special_characters = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : std::string_view("'\"%\\/:KdMyhHmsfFtgz")) table[c] = true;
    return table;
}();

bool is_special(char c) {
    return special_characters[static_cast<unsigned char>(c)];
}

// How a calendar counts its dates from the Gregorian ones: the same, the
// Gregorian date with the year moved by a fixed number (Taiwan 4, Korean
// Tangun 5, Thai 7), or by the system (the Japanese eras, the lunar and
// lunisolar calendars and any calendar not named here).
struct CalendarRule {
    enum Kind { gregorian, year_offset, system } kind = gregorian;
    std::int64_t offset = 0;
};

// With use_locale false, as for the fixed "o", "s" and "u" patterns, the Gregorian rule holds
// whatever the record's calendar. Example: type 7 with Gregorian year 2024 shows 2567; type 4
// shows 113.
CalendarRule calendar_rule(std::uint32_t calendar_type, bool use_locale) {
    if (!use_locale || is_gregorian_calendar(calendar_type)) return {};
    switch (calendar_type) {
        case 4: return {CalendarRule::year_offset, -1911};
        case 5: return {CalendarRule::year_offset, 2333};
        case 7: return {CalendarRule::year_offset, 543};
        default: return {CalendarRule::system, 0};
    }
}

// The pieces of a date that a system calendar gives, by the Windows date
// pattern that asks for each.
enum class SystemPiece { year, era, month, day, abbreviated_month_name, month_name, count };
// Indexed by SystemPiece, so this order has to match the enum's order.
constexpr std::array<std::string_view, static_cast<std::size_t>(SystemPiece::count)> system_piece_patterns = {
    "yyyy", "gg", "M", "d", "MMM", "MMMM"};

// The number a piece's text holds (its ASCII digits); none without digits.
std::optional<std::int64_t> number_in(std::string_view text) {
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') continue;
        if (++digits > 18) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (digits == 0) return std::nullopt;
    return value;
}

// Reads custom patterns for one date-time and one record. The parts every
// pattern shares (12-hour value, designator, offset) are worked out once;
// the pieces of a system calendar are asked for once each, when first used.
class Interpreter {
public:
    // Works out once what every field of the pattern shares. Example: hour 0 gives hour12_ 12 and
    // the AM designator; hour 13 gives 1 and PM; an offset of -330 minutes gives "-", 5 hours and
    // 30 minutes.
    Interpreter(const DateTime& date, const DateTimeFormat& info, bool use_locale, const SystemDateReader& system_date,
                Output& out, std::size_t& reads)
        : date_(date), info_(info), rule_(calendar_rule(info.calendar_type, use_locale)), system_date_(system_date),
          out_(out), reads_(reads) {
        // The era falls back to "A.D." without the locale or when the record has no era name.
        era_ = use_locale && !info.era_name.empty() ? std::string_view(info.era_name) : std::string_view("A.D.");
        const std::int64_t hour = date.hour;
        hour12_ = non_negative_modulo(hour, 12);
        if (hour12_ == 0) hour12_ = 12;
        designator_ = hour < 12 ? info.am_designator : info.pm_designator;
        const std::int64_t offset = date.utc_offset_minutes;
        offset_sign_ = offset < 0 ? "-" : "+";
        const std::int64_t magnitude = offset < 0 ? -offset : offset;
        offset_hours_ = magnitude / 60;
        offset_minutes_ = magnitude % 60;
    }

    // The genitive choice is made for the whole pattern before any output. reads_ counts each
    // pattern character examined and is added to, not reset, so a caller of format_custom can
    // accumulate it over several runs.
    void run(std::string_view pattern) {
        const bool genitive = is_genitive(pattern);
        std::size_t i = 0;
        while (i < pattern.size() && !out_.full()) {
            const char c = pattern[i];
            ++reads_;
            switch (c) {
                case '\'':
                case '"':
                    i = quoted(pattern, i);
                    break;
                // "%d" formats "d" alone as a one-letter field. A "%" that is last or followed by
                // another "%" moves on one character and writes nothing.
                case '%':
                    if (i + 1 < pattern.size() && pattern[i + 1] != '%') {
                        ++reads_;
                        run(pattern.substr(i + 1, 1));  // one character: it cannot escape again
                        i += 2;
                    } else {
                        i += 1;
                    }
                    break;
                // A trailing backslash writes nothing; i then passes the end and the loop stops.
                case '\\':
                    if (i + 1 < pattern.size()) {
                        ++reads_;
                        out_.add_literal(pattern.substr(i + 1, 1));
                    }
                    i += 2;
                    break;
                case '/':
                    out_.add(info_.date_separator);
                    ++i;
                    break;
                case ':':
                    out_.add(info_.time_separator);
                    ++i;
                    break;
                // "K" writes the full offset, "+05:30" for 330 minutes.
                case 'K':
                    add_offset(3);
                    ++i;
                    break;
                case 'd': case 'M': case 'y': case 'h': case 'H': case 'm': case 's':
                case 'f': case 'F': case 't': case 'g': case 'z': {
                    const std::size_t n = run_length(pattern, i);
                    add_field(c, n, genitive);
                    i += n;
                    break;
                }
                // Copies a run of plain characters up to the next special one as literal text, so
                // the run is cut only at whole UTF-8 characters if the limit is reached.
                default: {
                    std::size_t end = i + 1;
                    while (end < pattern.size() && (++reads_, !is_special(pattern[end]))) ++end;
                    out_.add_literal(pattern.substr(i, end - i));
                    i = end;
                    break;
                }
            }
        }
    }

private:
    // The run of the character at `start`; reads one character past it.
    std::size_t run_length(std::string_view pattern, std::size_t start) {
        std::size_t end = start + 1;
        while (end < pattern.size() && (++reads_, pattern[end] == pattern[start])) ++end;
        return end - start;
    }

    // A run of one or two "d" outside quotes makes month names genitive. The
    // scan skips the character after a backslash outside quotes only: inside,
    // the next quote of the same kind closes them.
    bool is_genitive(std::string_view pattern) {
        char quote = 0;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            ++reads_;
            const char c = pattern[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '\\') {
                ++i;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == 'd') {
                const std::size_t n = run_length(pattern, i);
                if (n <= 2) return true;
                i += n - 1;
            }
        }
        return false;
    }

    // Copies a quoted stretch from the quote at `start`; returns the index
    // after its closing quote, or the pattern's end.
    std::size_t quoted(std::string_view pattern, std::size_t start) {
        // An unclosed quote copies the rest of the pattern. Inside quotes a backslash writes the
        // next character as it is, and a backslash that is last is written itself.
        const char quote = pattern[start];
        std::size_t copied_from = start + 1;
        std::size_t i = start + 1;
        while (i < pattern.size()) {
            ++reads_;
            const char c = pattern[i];
            if (c == quote) {
                out_.add_literal(pattern.substr(copied_from, i - copied_from));
                return i + 1;
            }
            if (c == '\\') {
                out_.add_literal(pattern.substr(copied_from, i - copied_from));
                if (i + 1 < pattern.size()) {
                    ++reads_;
                    out_.add_literal(pattern.substr(i + 1, 1));
                    i += 2;
                } else {
                    out_.add_literal("\\");
                    i += 1;
                }
                copied_from = i;
                continue;
            }
            ++i;
        }
        out_.add_literal(pattern.substr(copied_from));
        return pattern.size();
    }

    // Example for 330 minutes: "z" gives "+5", "zz" "+05", "zzz" or longer "+05:30".
    void add_offset(std::size_t n) {
        out_.add(offset_sign_);
        out_.add_number(offset_hours_, n == 1 ? 0 : 2);
        if (n >= 3) {
            out_.add(":");
            out_.add_number(offset_minutes_, 2);
        }
    }

    // The fraction is read as seven digits and shortened from the right. Example: 1234500 with
    // "fff" is divided four times to 123 and gives "123". With "FFF", 1200000 gives "12" and 0
    // gives nothing.
    void add_fraction(std::size_t n, bool trim) {
        const std::size_t digits = std::min<std::size_t>(n, 7);
        std::int64_t value = date_.fraction;
        for (std::size_t i = digits; i < 7; ++i) value /= 10;
        if (!trim) {
            out_.add_number(value, digits);
            return;
        }
        std::string text;
        // Formatted into a separate string first so that the trailing zeros can be removed before
        // anything reaches the result.
        Output(text).add_number(value, digits);
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (text.empty() || text == "-") {
            // Nothing to show: a point right before goes too ("ss.FFF" at a
            // whole second is "09").
            out_.drop_trailing_point();
            return;
        }
        out_.add(text);
    }

    // A piece of the date in the system's calendar; none when the system
    // gives no text (a date outside the calendar's range).
    const std::optional<std::string>& system_piece(SystemPiece piece) {
        // Each piece is asked for at most once per Interpreter, whether it succeeds or not.
        // Without a reader, and when the reader returns empty text, the piece is none.
        const auto index = static_cast<std::size_t>(piece);
        if (!asked_[index]) {
            asked_[index] = true;
            if (system_date_) pieces_[index] = system_date_(date_, system_piece_patterns[index], info_.locale_name);
            if (pieces_[index] && pieces_[index]->empty()) pieces_[index].reset();
        }
        return pieces_[index];
    }

    // A number of the date in the calendar: the system's when it counts the
    // dates, else the Gregorian one.
    std::int64_t calendar_number(SystemPiece piece, std::int64_t gregorian) {
        // Falls back to the Gregorian number when the system gives no piece or no digits in it.
        if (rule_.kind != CalendarRule::system) return gregorian;
        const auto& text = system_piece(piece);
        return text ? number_in(*text).value_or(gregorian) : gregorian;
    }

    std::int64_t year() {
        if (rule_.kind == CalendarRule::year_offset) return date_.year + rule_.offset;
        return calendar_number(SystemPiece::year, date_.year);
    }

    std::string_view era() {
        if (rule_.kind == CalendarRule::system) {
            if (const auto& text = system_piece(SystemPiece::era)) return *text;
        }
        return era_;
    }

    void add_field(char c, std::size_t n, bool genitive) {
        // Month 1 maps to index 0 and 12 to 11; the modulo keeps any month value inside the twelve
        // names. The day of the week is taken modulo 7 the same way.
        const auto month_index = static_cast<std::size_t>(non_negative_modulo(std::int64_t{date_.month} + 11, 12));
        const auto day_index = static_cast<std::size_t>(non_negative_modulo(date_.day_of_week, 7));
        switch (c) {
            // One or two "d" give the day number with that minimum width; "ddd" gives the
            // abbreviated day name and four or more the full name.
            case 'd':
                if (n <= 2) out_.add_number(calendar_number(SystemPiece::day, date_.day), n);
                else out_.add(n == 3 ? info_.abbreviated_day_names[day_index] : info_.day_names[day_index]);
                break;
            case 'M':
                if (n <= 2) {
                    out_.add_number(calendar_number(SystemPiece::month, date_.month), n);
                } else if (const std::optional<std::string>* system_name = system_month_name(n)) {
                    out_.add(**system_name);
                } else {
                    const auto& plain = n == 3 ? info_.abbreviated_month_names : info_.month_names;
                    const auto& genitive_names =
                        n == 3 ? info_.abbreviated_month_genitive_names : info_.month_genitive_names;
                    const std::string& name = genitive_names[month_index];
                    out_.add(genitive && !name.empty() ? name : plain[month_index]);
                }
                break;
            case 'y': {
                const std::int64_t year = this->year();
                // Example for 2005: "y" gives "5", "yy" "05", "yyyyy" "02005". Three or more
                // letters keep the whole year.
                if (n <= 2) out_.add_number(year % 100, n);
                else out_.add_number(year, n);
                break;
            }
            // One letter writes the number unpadded; two or more pad to two digits, so "hhh"
            // equals "hh".
            case 'h': out_.add_number(hour12_, n == 1 ? 0 : 2); break;
            case 'H': out_.add_number(date_.hour, n == 1 ? 0 : 2); break;
            case 'm': out_.add_number(date_.minute, n == 1 ? 0 : 2); break;
            case 's': out_.add_number(date_.second, n == 1 ? 0 : 2); break;
            case 'f': add_fraction(n, false); break;
            case 'F': add_fraction(n, true); break;
            // A single "t" writes only the first UTF-8 character of the designator ("P" of "PM");
            // decode_utf8 leaves length at that character's byte count.
            case 't':
                if (n >= 2) {
                    out_.add(designator_);
                } else if (!designator_.empty()) {
                    std::size_t length = 0;
                    tlx::decode_utf8(designator_, length);
                    out_.add(designator_.substr(0, length));
                }
                break;
            case 'g': out_.add(era()); break;
            case 'z': add_offset(n); break;
            default: break;
        }
    }

    // The system's month name of a system calendar (its months are not the
    // Gregorian ones); none otherwise.
    const std::optional<std::string>* system_month_name(std::size_t n) {
        // Returns a pointer into pieces_, which lives only as long as this Interpreter.
        if (rule_.kind != CalendarRule::system) return nullptr;
        const auto& name = system_piece(n == 3 ? SystemPiece::abbreviated_month_name : SystemPiece::month_name);
        return name ? &name : nullptr;
    }

    static constexpr std::size_t piece_count = static_cast<std::size_t>(SystemPiece::count);

    const DateTime& date_;
    const DateTimeFormat& info_;
    const CalendarRule rule_;
    const SystemDateReader& system_date_;
    std::array<bool, piece_count> asked_{};
    std::array<std::optional<std::string>, piece_count> pieces_;
    Output& out_;
    std::size_t& reads_;
    std::string_view era_;
    std::int64_t hour12_ = 12;
    std::string_view designator_;
    std::string_view offset_sign_;
    std::int64_t offset_hours_ = 0;
    std::int64_t offset_minutes_ = 0;
};

// Any characters already in `text` stay and count toward the length limit.
void append_custom(std::string& text, const DateTime& date, std::string_view pattern, const DateTimeFormat& info,
                   bool use_locale, const SystemDateReader& system_date, std::size_t& reads) {
    Output out(text);
    Interpreter(date, info, use_locale, system_date, out, reads).run(pattern);
}

// The reads count is not passed on to the caller here.
std::string custom(const DateTime& date, std::string_view pattern, const DateTimeFormat& info, bool use_locale,
                   const SystemDateReader& system_date) {
    std::string text;
    std::size_t reads = 0;
    append_custom(text, date, pattern, info, use_locale, system_date, reads);
    return text;
}

// The date text from the system, a space, then the time pattern read with the locale. If the date
// text already fills the limit, no time is added.
std::string system_date_with_time(const DateTime& date, std::string_view time_pattern, const DateTimeFormat& info,
                                  std::string_view date_text, const SystemDateReader& system_date) {
    std::string text;
    Output out(text);
    out.add(date_text);
    out.add(" ");
    if (out.full()) return text;
    std::size_t reads = 0;
    append_custom(text, date, time_pattern, info, true, system_date, reads);
    return text;
}

// Example: "M/d/yyyy" and "h:mm tt" give "M/d/yyyy h:mm tt".
std::string joined(std::string_view first, std::string_view second) {
    std::string pattern;
    pattern.reserve(first.size() + 1 + second.size());
    pattern.append(first).append(" ").append(second);
    return pattern;
}

// The fixed English text of "R": "Tue, 05 Mar 2024 14:07:09 GMT". The time
// is labelled, not converted.
std::string rfc1123_text(const DateTime& date) {
    static constexpr std::array<std::string_view, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string text;
    Output out(text);
    // Year 24 is padded to "0024"; the hour, minute and second are written as the DateTime holds
    // them.
    out.add(days[static_cast<std::size_t>(non_negative_modulo(date.day_of_week, 7))]);
    out.add(", ");
    out.add_number(date.day, 2);
    out.add(" ");
    out.add(months[static_cast<std::size_t>(non_negative_modulo(std::int64_t{date.month} + 11, 12))]);
    out.add(" ");
    out.add_number(date.year, 4);
    out.add(" ");
    out.add_number(date.hour, 2);
    out.add(":");
    out.add_number(date.minute, 2);
    out.add(":");
    out.add_number(date.second, 2);
    out.add(" GMT");
    return text;
}

// The standard formats whose date part Windows makes in a calendar that is
// not Gregorian; none for the other formats or when Windows gives no text.
std::optional<std::string> in_system_calendar(const DateTime& date, std::string_view format,
                                              const DateTimeFormat& info, const SystemDateReader& system_date) {
    // The lambdas hold references to the arguments and are used only inside this call.
    const auto date_only = [&](const std::string& pattern) { return system_date(date, pattern, info.locale_name); };
    const auto with_time = [&](const std::string& date_pattern,
                               const std::string& time_pattern) -> std::optional<std::string> {
        const auto text = date_only(date_pattern);
        if (!text) return std::nullopt;
        return system_date_with_time(date, time_pattern, info, *text, system_date);
    };
    // An empty format stands for the short date with the long time, as "G" does. Patterns of more
    // than one character give none here and go through the custom path in `format`.
    if (format.empty()) return with_time(info.short_date_pattern, info.long_time_pattern);
    if (format.size() != 1) return std::nullopt;
    switch (format[0]) {
        case 'd': return date_only(info.short_date_pattern);
        case 'D': return date_only(info.long_date_pattern);
        case 'M': case 'm': return date_only(info.month_day_pattern);
        case 'Y': case 'y': return date_only(info.year_month_pattern);
        case 'f': return with_time(info.long_date_pattern, info.short_time_pattern);
        case 'F': return with_time(info.long_date_pattern, info.long_time_pattern);
        case 'g': return with_time(info.short_date_pattern, info.short_time_pattern);
        case 'G': return with_time(info.short_date_pattern, info.long_time_pattern);
        default: return std::nullopt;
    }
}

}  // namespace

// Adds the pattern characters examined to characters_read without resetting it first.
std::string format_custom(const DateTime& date, std::string_view pattern, const DateTimeFormat& info, bool use_locale,
                          std::size_t& characters_read) {
    std::string text;
    append_custom(text, date, pattern, info, use_locale, system_date_text, characters_read);
    return text;
}

std::string format_custom(const DateTime& date, std::string_view pattern, const DateTimeFormat& info,
                          bool use_locale) {
    return custom(date, pattern, info, use_locale, system_date_text);
}

std::string format_custom(const DateTime& date, std::string_view pattern, const DateTimeFormat& info, bool use_locale,
                          const SystemDateReader& system_date) {
    return custom(date, pattern, info, use_locale, system_date);
}

std::string format_system_date_with_time(const DateTime& date, std::string_view time_pattern,
                                         const DateTimeFormat& info, std::string_view date_text) {
    return system_date_with_time(date, time_pattern, info, date_text, system_date_text);
}

// For a calendar that is not Gregorian, the system path is tried first; when it gives none (a
// custom pattern, or no text from the system), the custom patterns below run. An unlisted single
// letter is read as a one-letter custom pattern, so "h" gives the 12-hour number.
std::string format(const DateTime& date, std::string_view format, const DateTimeFormat& info,
                   const SystemDateReader& system_date) {
    if (!is_gregorian_calendar(info.calendar_type)) {
        if (auto text = in_system_calendar(date, format, info, system_date)) return std::move(*text);
    }
    const auto with_locale = [&](std::string_view pattern) { return custom(date, pattern, info, true, system_date); };
    const auto fixed = [&](std::string_view pattern) { return custom(date, pattern, info, false, system_date); };
    if (format.empty()) return with_locale(joined(info.short_date_pattern, info.long_time_pattern));
    if (format.size() > 1) return with_locale(format);
    switch (format[0]) {
        case 'd': return with_locale(info.short_date_pattern);
        case 'D': return with_locale(info.long_date_pattern);
        case 'f': return with_locale(joined(info.long_date_pattern, info.short_time_pattern));
        case 'F': return with_locale(joined(info.long_date_pattern, info.long_time_pattern));
        case 'g': return with_locale(joined(info.short_date_pattern, info.short_time_pattern));
        case 'G': return with_locale(joined(info.short_date_pattern, info.long_time_pattern));
        case 'M': case 'm': return with_locale(info.month_day_pattern);
        // Fixed patterns run without the locale: Gregorian years and the "A.D." era, but the
        // record's separators and names are not involved because each separator is quoted.
        case 'O': case 'o': return fixed("yyyy'-'MM'-'dd'T'HH':'mm':'ss.fffffffK");
        case 'R': case 'r': return rfc1123_text(date);
        case 's': return fixed("yyyy'-'MM'-'dd'T'HH':'mm':'ss");
        case 't': return with_locale(info.short_time_pattern);
        case 'T': return with_locale(info.long_time_pattern);
        // "u" writes the time as it is and appends "Z"; no time zone conversion takes place.
        case 'u': return fixed("yyyy'-'MM'-'dd HH':'mm':'ss'Z'");
        case 'Y': case 'y': return with_locale(info.year_month_pattern);
        default: return with_locale(format);
    }
}

// Uses the system's date reader, system_date_text.
std::string format(const DateTime& date, std::string_view format, const DateTimeFormat& info) {
    return datetime::format(date, format, info, system_date_text);
}

}  // namespace datetime
