#pragma once
// A problem found in markup: it never stops anything; the value, attribute,
// element or resource concerned is left out and one of these is returned
// or kept for the application to log.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace xaml {

// A list of diagnostics (of a parse, a dictionary, the thread's applying)
// keeps at most this many; later ones are dropped.
inline constexpr std::size_t max_diagnostics = 1000;

struct Diagnostic {
    std::string message;
    std::optional<std::string> source;  // the markup's path, when it has one
    std::uint32_t line = 0;             // of the start tag concerned, from 1

    // "line L: message" without a source path, "path:L: message" with one.
    void fmt_display(std::string& out) const {
        if (source)
            fmt::format_to(std::back_inserter(out), "{}:{}: {}", *source, line, message);
        else
            fmt::format_to(std::back_inserter(out), "line {}: {}", line, message);
    }
    std::string display() const {
        std::string out;
        fmt_display(out);
        return out;
    }

    bool operator==(const Diagnostic&) const = default;
};

}  // namespace xaml
