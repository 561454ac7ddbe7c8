#pragma once
// The texts of the crash path: the description of an exception, the stack
// traces of the reports and the fatal-error report with its dialog text.
// What the exception handlers write is built in a buffer that they set
// aside in advance (`ReportText`), never on the heap: the heap may be what
// failed. Pure text; the Windows side is in crash.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace crash {

// Text written into storage the caller owns; what does not fit is cut off.
// Never asks the heap for memory.
class ReportText {
public:
    explicit ReportText(std::span<char> storage) : storage_(storage) {}

    void append(std::string_view text);
    // "0x" and the lower-case hexadecimal digits without leading zeros
    // ("0x0" for zero).
    void append_short_hex(std::uint64_t value);
    // "0x" and exactly 8 lower-case hexadecimal digits.
    void append_hex8(std::uint32_t value);
    void append_decimal(std::uint64_t value);
    // The number in decimal, blanks before it up to `width` characters.
    void append_right_aligned(std::uint64_t value, std::size_t width);

    std::string_view view() const { return {storage_.data(), length_}; }
    bool full() const { return length_ == storage_.size(); }
    void clear() { length_ = 0; }

private:
    std::span<char> storage_;
    std::size_t length_ = 0;
};

// What a report needs of an exception record.
struct ExceptionFacts {
    std::uint32_t code = 0;
    std::uint64_t address = 0;
    std::uint32_t parameter_count = 0;
    std::array<std::uint64_t, 15> parameters{};
};

inline constexpr std::uint32_t access_violation = 0xC0000005;
inline constexpr std::uint32_t stack_overflow = 0xC00000FD;

// The name of one of the ten codes the handlers report ("Access violation"
// for 0xC0000005, ...); empty for every other code.
std::string_view exception_name(std::uint32_t code);
bool is_reportable(std::uint32_t code);

// Where a code address lies: the file name of its module and the module's
// base, when a module holds it. A lookup writes the name into the given
// buffer and must not use the heap.
struct ModuleAt {
    std::string_view name;
    std::uint64_t base = 0;
};
using ModuleLookup = bool (*)(std::uint64_t address, std::span<char> name_buffer, ModuleAt& found);

// "ntdll.dll+0x1a2b", or the address alone ("0x7ff0") when no module holds
// it.
void append_module_offset(ReportText& out, std::uint64_t address, ModuleLookup lookup);

// "Access violation (0xc0000005) at ntdll.dll+0x1a2b, writing address 0x18":
// the name, the code, the place, and for an access violation with two
// parameters the kind (0 reading, 1 writing, 8 executing, else accessing)
// and the address it touched.
void append_description(ReportText& out, const ExceptionFacts& facts, ModuleLookup lookup);

// The symbol of a code address and its source line, where known. A lookup
// writes into the buffers it is given.
struct SymbolAt {
    std::string_view name;
    std::string_view file;
    std::uint32_t line = 0;
};
using SymbolLookup = bool (*)(std::uint64_t address, std::span<char> name_buffer, std::span<char> file_buffer,
                              SymbolAt& found);

// "Stack:" and, per address, CR LF, two blanks, the index right-aligned in
// two columns, ": ", the module and offset, then (with a symbol lookup that
// knows it) a blank and the symbol and " (file:line)". The lookups ask for
// the address of the first frame itself and for the address before each
// return address of the later ones.
void append_stack(ReportText& out, std::span<const std::uint64_t> addresses, ModuleLookup modules,
                  SymbolLookup symbols);

inline constexpr std::string_view stack_overflow_trace = "(no stack trace for a stack overflow)";

// The vectored handler's report: "Exception: " and the description, the
// version and thread, the note on what to make of it, and the trace.
void append_exception_report(ReportText& out, const ExceptionFacts& facts, std::uint32_t thread_id,
                             std::string_view trace, ModuleLookup lookup);

// The fatal-error report: the question, where to send it, the message
// ("Unknown error" when it has none), the place it was raised, the version,
// the crash dump (when one was written: its path and what it holds) and the
// stack trace.
struct FatalReport {
    std::string_view message;
    std::string_view file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::string_view support_address;
    std::string_view dump_path;
    std::string_view stack;
};
std::string fatal_report_text(const FatalReport& report);

// What a crash dump holds, as the dialog and the README say it.
inline constexpr std::string_view dump_contents_note =
    "It holds a copy of Tallowix's memory, which can include text of other programs (window titles, tray tips, "
    "clipboard text): look through it before you send it.";

// The dialog's text: the report when it has at most 1000 characters (code
// points), else its first 999 and "...".
std::string dialog_text(std::string_view report);

}  // namespace crash
