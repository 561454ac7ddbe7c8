/*
 * Formats values into composite format strings made of {index,width:specifier} items, where
 * doubled braces stand for literal braces. Each value goes through the thread's formatter hook
 * when one is set and gives text; otherwise the value's own text is used. format_scans counts the
 * bytes scanned on the thread, including the searches for closing braces.
 */
#include "xaml/styling/composite_format.h"

#include <cstdint>
#include <limits>

#include "base/per_thread.h"
#include "xaml/tree/borrow.h"

namespace binding {

namespace {

xaml::BorrowCell<FormatterHook>& thread_hook() {
    static tlx::PerThread<xaml::BorrowCell<FormatterHook>> hooks;
    return hooks.get_or_leaked();
}

// An unsigned decimal number with an optional leading '+'; 0 for anything
// else, a sign alone or an overflow.
std::size_t item_index(std::string_view text) {
    // Examples: "+12" gives 12, "1a" gives 0, and "+" alone gives 0, since nothing is left once
    // the sign is removed.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying: n * 10 + digit fits in 64 bits only when n ≤ (max − digit) /
        // 10.
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
        n = n * 10 + digit;
    }
    return n > std::numeric_limits<std::size_t>::max() ? 0 : static_cast<std::size_t>(n);
}

}  // namespace

void set_formatter_hook(FormatterHook hook) { thread_hook().set(std::move(hook), "the formatter hook"); }

std::string format_value(const xaml::Value& value, std::string_view specifier) {
    // When the hook returns no text, the value's own text is used.
    if (const FormatterHook hook = thread_hook().get("the formatter hook"); hook && *hook)
        if (auto text = (*hook)(value, specifier)) return std::move(*text);
    return value.to_text();
}

std::uint64_t& format_scans() {
    static thread_local std::uint64_t scans = 0;
    return scans;
}

std::string format_composite(std::string_view format, const xaml::ValueList& values) {
    format_scans() += format.size();
    // Without any '{', the whole format becomes the specifier for the first value, so "N2" with
    // one value formats that value with N2; with no values, the result is empty.
    if (format.find('{') == std::string_view::npos)
        return values.empty() ? std::string() : format_value(values.front(), format);
    // The special characters are ASCII, so walking bytes walks characters.
    std::string out;
    std::size_t i = 0;
    // The first '}' at or after the current '{', found once for all the
    // '{' before it: unmatched braces cost no search of their own.
    std::size_t next_close = 0;
    while (i < format.size()) {
        const char c = format[i];
        const bool doubled = i + 1 < format.size() && format[i + 1] == c;
        // A lone '}' is copied as it is, and a doubled "{{" or "}}" gives one brace: "{{0}}" gives
        // "{0}".
        if (c == '}' || (c == '{' && doubled)) {
            out += c;
            i += doubled ? 2 : 1;
            continue;
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        // Searches again only when the remembered '}' lies behind the current '{'. After a failed
        // search none exists further on, so every later '{' is copied without a search.
        if (next_close != std::string_view::npos && next_close <= i) {
            next_close = format.find('}', i + 1);
            format_scans() += (next_close == std::string_view::npos ? format.size() : next_close) - i;
        }
        const std::size_t close = next_close;
        if (close == std::string_view::npos) {
            out += c;
            ++i;
            continue;
        }
        std::string_view item = format.substr(i + 1, close - i - 1);
        i = close + 1;
        std::string_view specifier;
        if (const std::size_t colon = item.find(':'); colon != std::string_view::npos) {
            specifier = item.substr(colon + 1);
            item = item.substr(0, colon);
        }
        // Any width after a comma is dropped and never applied. Example: "{1,5:X}" gives index 1
        // and specifier "X".
        item = item.substr(0, item.find(','));
        const std::size_t index = item_index(item);
        // An index that does not parse reads as 0, the first value; an index past the last value
        // adds nothing.
        if (index < values.size()) out += format_value(values[index], specifier);
    }
    return out;
}

}  // namespace binding
