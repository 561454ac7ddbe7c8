/*
 * Builds the crash texts from fixed pieces. The exception handlers' reports go into a
 * `ReportText`, whose digit helpers use small stack arrays and whose appends stop silently once
 * the caller's storage is full. The module and symbol lookups are passed in as plain function
 * pointers, so the formatting runs without them and tests can supply their own. Only
 * `fatal_report_text` and `dialog_text` build `std::string`s.
 */
#include "app/core/crash_report.h"

#include "app/core/version.h"
#include "base/text.h"

namespace crash {

namespace {

struct NamedCode {
    std::uint32_t code;
    std::string_view name;
};

// `exception_name` searches these ten entries in order, and `is_reportable` treats an empty name
// as "not listed", so every name here must be non-empty.
constexpr NamedCode reportable_codes[] = {
    {0xC0000005, "Access violation"},      {0xC00000FD, "Stack overflow"},
    {0xC000001D, "Illegal instruction"},   {0xC0000096, "Privileged instruction"},
    {0xC0000094, "Integer division by zero"}, {0xC0000095, "Integer overflow"},
    {0xC000008C, "Array bounds exceeded"}, {0xC0000374, "Heap corruption"},
    {0x80000002, "Data misalignment"},     {0xC0000006, "In-page error"},
};

constexpr char hex_digits[] = "0123456789abcdef";

// The first parameter of an access violation record: 0, 1 and 8 get their own words; any other
// value reads "accessing".
std::string_view access_kind(std::uint64_t parameter) {
    switch (parameter) {
        case 0: return "reading";
        case 1: return "writing";
        case 8: return "executing";
        default: return "accessing";
    }
}

}  // namespace

void ReportText::append(std::string_view text) {
    for (const char c : text) {
        // Each character checks for room on its own, so a long text is cut exactly at the end of
        // the storage and the rest is dropped.
        if (length_ == storage_.size()) return;
        storage_[length_++] = c;
    }
}

// Digits are collected least significant first and written out in reverse. The do-while gives
// "0x0" for zero, and 16 slots hold a full 64-bit value. For example, 0x1a2b collects b, 2, a, 1
// and writes "0x1a2b".
void ReportText::append_short_hex(std::uint64_t value) {
    char digits[16];
    std::size_t count = 0;
    do {
        digits[count++] = hex_digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    append("0x");
    while (count > 0) append(std::string_view(&digits[--count], 1));
}

void ReportText::append_hex8(std::uint32_t value) {
    append("0x");
    // Eight nibbles, shifting by 28 down to 0, so leading zeros stay: 0x18 gives "0x00000018".
    for (int shift = 28; shift >= 0; shift -= 4) append(std::string_view(&hex_digits[(value >> shift) & 0xF], 1));
}

void ReportText::append_decimal(std::uint64_t value) {
    append_right_aligned(value, 0);
}

void ReportText::append_right_aligned(std::uint64_t value, std::size_t width) {
    // Twenty slots hold the longest 64-bit decimal number. The width only pads and never cuts: 3
    // with width 2 gives " 3", and 123 gives "123".
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::size_t pad = count; pad < width; ++pad) append(" ");
    while (count > 0) append(std::string_view(&digits[--count], 1));
}

std::string_view exception_name(std::uint32_t code) {
    for (const NamedCode& named : reportable_codes)
        if (named.code == code) return named.name;
    return {};
}

bool is_reportable(std::uint32_t code) {
    return !exception_name(code).empty();
}

void append_module_offset(ReportText& out, std::uint64_t address, ModuleLookup lookup) {
    char name[264];
    ModuleAt module;
    // The bare address is the fallback when there is no lookup, the lookup fails, the name is
    // empty or the address lies below the reported base. The name is a view into `name`, so it is
    // used before this frame returns.
    if (lookup && lookup(address, std::span<char>(name), module) && !module.name.empty() && address >= module.base) {
        out.append(module.name);
        out.append("+");
        out.append_short_hex(address - module.base);
        return;
    }
    out.append_short_hex(address);
}

void append_description(ReportText& out, const ExceptionFacts& facts, ModuleLookup lookup) {
    out.append(exception_name(facts.code));
    out.append(" (");
    out.append_hex8(facts.code);
    out.append(") at ");
    append_module_offset(out, facts.address, lookup);
    // The kind and the touched address need both parameters; with fewer, only the name, code and
    // place are written.
    if (facts.code == access_violation && facts.parameter_count >= 2) {
        out.append(", ");
        out.append(access_kind(facts.parameters[0]));
        out.append(" address ");
        out.append_short_hex(facts.parameters[1]);
    }
}

void append_stack(ReportText& out, std::span<const std::uint64_t> addresses, ModuleLookup modules,
                  SymbolLookup symbols) {
    out.append("Stack:");
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        out.append("\r\n  ");
        out.append_right_aligned(i, 2);
        out.append(": ");
        append_module_offset(out, addresses[i], modules);
        // Without a symbol lookup, each frame shows only its module and offset.
        if (!symbols) continue;
        // A return address points after its call: the line of the call is
        // the one before it.
        const std::uint64_t asked = i == 0 ? addresses[i] : addresses[i] - 1;
        char name[520];
        char file[520];
        SymbolAt symbol;
        // A failed lookup drops only this frame's symbol part; the following frames are still
        // tried.
        if (!symbols(asked, std::span<char>(name), std::span<char>(file), symbol)) continue;
        if (!symbol.name.empty()) {
            out.append(" ");
            out.append(symbol.name);
        }
        if (!symbol.file.empty()) {
            out.append(" (");
            out.append(symbol.file);
            out.append(":");
            out.append_decimal(symbol.line);
            out.append(")");
        }
    }
}

void append_exception_report(ReportText& out, const ExceptionFacts& facts, std::uint32_t thread_id,
                             std::string_view trace, ModuleLookup lookup) {
    out.append("Exception: ");
    append_description(out, facts, lookup);
    out.append("\r\nVersion: ");
    out.append(app::version);
    out.append(", thread ");
    out.append_decimal(thread_id);
    out.append(
        "\r\n(If Tallowin kept running, the exception was handled. If it ended, a crash dump was saved next to "
        "this log.)\r\n");
    // The trace is copied as given, for example `stack_overflow_trace` when no trace was taken.
    out.append(trace);
}

std::string fatal_report_text(const FatalReport& report) {
    std::string text = "Would you like to restart Tallowix?\r\n\r\nPlease send a bug report with a screenshot of "
                       "this error to ";
    text += report.support_address;
    text += ". Thanks! \r\nMessage: ";
    // An empty message is shown as "Unknown error".
    text += report.message.empty() ? std::string_view("Unknown error") : report.message;
    text += "\r\nTarget Site: ";
    text += report.file;
    text += ':' + std::to_string(report.line) + ':' + std::to_string(report.column);
    text += "\r\nVersion: ";
    text += app::version;
    // The dump path and the note on its contents appear only when a dump was written.
    if (!report.dump_path.empty()) {
        text += "\r\nCrash dump: ";
        text += report.dump_path;
        text += "\r\n";
        text += dump_contents_note;
    }
    text += "\r\n\r\n";
    text += report.stack;
    return text;
}

std::string dialog_text(std::string_view report) {
    constexpr std::size_t limit = 1000;
    std::size_t at = 0;
    std::size_t count = 0;
    std::size_t cut = 0;
    while (at < report.size()) {
        // `cut` is the byte offset after 999 code points. The text is cut only when a 1001st code
        // point is decoded. So a report of exactly 1000 code points comes back whole, and one of
        // 1001 becomes 999 code points and "...".
        if (count == limit - 1) cut = at;
        tlx::decode_utf8(report, at);
        if (++count > limit) return std::string(report.substr(0, cut)) + "...";
    }
    return std::string(report);
}

}  // namespace crash
