/*
 * Turns the process's command line into UTF-8 arguments by the C runtime's rules, and finds
 * options by exact match after the program's own argument. `apply_data_dir` passes the value that
 * follows "--data-dir" to the paths module.
 */
#include "app/command_line.h"

#include <windows.h>

#include "base/paths.h"
#include "base/text.h"

namespace command_line {

namespace {

bool is_blank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

}  // namespace

std::vector<std::string> split(std::wstring_view line, std::string_view exe_path) {
    std::vector<std::string> args;
    // An empty line yields the executable's path as the only argument, since there is no program
    // part to split.
    if (line.empty()) {
        args.emplace_back(exe_path);
        return args;
    }
    std::size_t i = 0;

    // The program: quotes group, no escapes.
    std::wstring current;
    bool in_quotes = false;
    // In the program part, blanks inside quotes belong to the program and the quote characters are
    // dropped. Backslashes have no special meaning, so a quoted "C:\a b\x.exe" becomes one
    // argument, C:\a b\x.exe.
    for (; i < line.size() && (in_quotes || !is_blank(line[i])); ++i) {
        if (line[i] == L'"') in_quotes = !in_quotes;
        else current += line[i];
    }
    args.push_back(tlx::to_utf8(current));

    for (;;) {
        while (i < line.size() && is_blank(line[i])) ++i;
        // Trailing blanks end the loop without adding an empty argument.
        if (i >= line.size()) break;
        current.clear();
        in_quotes = false;
        for (;;) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == L'\\') {
                ++backslashes;
                ++i;
            }
            bool copy = true;
            if (i < line.size() && line[i] == L'"') {
                // 2N backslashes and a quote: N backslashes, and the quote
                // opens or closes a quoted part (a doubled quote inside one
                // is a literal quote); 2N+1 backslashes: N and a literal quote.
                if (backslashes % 2 == 0) {
                    // Inside quotes, a doubled quote skips the first and copies the second. For
                    // example, "a""b" gives a"b.
                    if (in_quotes && i + 1 < line.size() && line[i + 1] == L'"') {
                        ++i;
                    } else {
                        copy = false;
                        in_quotes = !in_quotes;
                    }
                }
                // Example: three backslashes before a quote give one backslash (3 / 2 = 1) and a
                // literal quote, because copy stays true. Four give two backslashes and a toggle
                // of the quoted part.
                backslashes /= 2;
            }
            current.append(backslashes, L'\\');
            // Backslashes that are not before a quote are written in full. The argument ends at
            // the end of the line, or at a blank outside quotes, after the pending backslashes are
            // written.
            if (i >= line.size() || (!in_quotes && is_blank(line[i]))) break;
            if (copy) current += line[i];
            ++i;
        }
        args.push_back(tlx::to_utf8(current));
    }
    return args;
}

std::vector<std::string> process_arguments() {
    const wchar_t* line = GetCommandLineW();
    return split(line ? std::wstring_view(line) : std::wstring_view(), paths::exe_path());
}

std::optional<std::size_t> find_option(const std::vector<std::string>& args, std::string_view name) {
    // Starts at 1, so the program's own path never matches an option.
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] == name) return i;
    return std::nullopt;
}

std::optional<std::string> option_value(const std::vector<std::string>& args, std::string_view name) {
    const auto at = find_option(args, name);
    // An option in the last place has no value and answers none.
    if (!at || *at + 1 >= args.size()) return std::nullopt;
    return args[*at + 1];
}

void apply_data_dir(const std::vector<std::string>& args) {
    if (auto folder = option_value(args, "--data-dir")) paths::set_data_folder_override(std::move(*folder));
}

}  // namespace command_line
