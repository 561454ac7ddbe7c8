// Splitting the command line and finding options.

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/settings_check.h"
#include "base/text.h"

namespace {

using Args = std::vector<std::string>;

// An empty line gives the program path passed in as the only argument. Backslashes are literal
// unless they come before a quote. Before a quote, 2n backslashes give n and the quote toggles
// quoting, while 2n+1 give n and a literal quote. A doubled quote inside quotes is one quote, and
// an open quote runs to the end of the line. Wide text comes back as UTF-8, and a lone surrogate
// does not end the argument.
TEST(CommandLineSplit, FollowsTheRuntimesRules) {
    const std::pair<std::wstring, Args> cases[] = {
        {L"", {"C:\\exe\\Tallowix.exe"}},
        {L"prog.exe", {"prog.exe"}},
        {L"\"C:\\Program Files\\T.exe\" a b", {"C:\\Program Files\\T.exe", "a", "b"}},
        {L"\"p q\"r s", {"p qr", "s"}},
        {L"C:\\a\\b.exe  \t x   ", {"C:\\a\\b.exe", "x"}},
        {L"p \"a b\" c", {"p", "a b", "c"}},
        {L"p ab\"c d\"e", {"p", "abc de"}},
        {L"p a\\b \\\\server\\share", {"p", "a\\b", "\\\\server\\share"}},
        {L"p a\\\\\\\"b", {"p", "a\\\"b"}},           // 3 backslashes and a quote: one and a literal quote
        {L"p \"a\\\\\"b c", {"p", "a\\b", "c"}},       // 2 backslashes and a quote: one, and the quote closes
        {L"p \"a\"\"b\"", {"p", "a\"b"}},              // a doubled quote inside quotes is a quote
        {L"p \"\" x", {"p", "", "x"}},
        {L"p \"unterminated arg", {"p", "unterminated arg"}},
        {L"p \"trailing\\\\\"", {"p", "trailing\\"}},
        {L"p caf\u00E9 \xD800x", {"p", "caf\xC3\xA9", "\xEF\xBF\xBDx"}},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(command_line::split(line, "C:\\exe\\Tallowix.exe"), expected) << tlx::to_utf8(line);
}

// The value is the argument after the first exact, case-sensitive match of the name, searched from
// index 1, so a match in the program slot is ignored. The "--data-dir=D" form is not recognized.
// The next argument is returned even when it looks like an option, and a name at the very end
// gives nullopt.
TEST(CommandLineOptions, FirstExactOccurrenceAfterTheProgramCounts) {
    struct Case {
        Args args;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {{"exe"}, std::nullopt},
        {{"exe", "--data-dir"}, std::nullopt},
        {{"exe", "--data-dir", "D"}, "D"},
        {{"exe", "x", "--data-dir", "D1", "--data-dir", "D2"}, "D1"},
        {{"exe", "--Data-Dir", "D"}, std::nullopt},
        {{"exe", "--data-dir=D"}, std::nullopt},
        {{"--data-dir", "D"}, std::nullopt},
        {{"exe", "--data-dir", "--check-settings"}, "--check-settings"},
    };
    for (const auto& c : cases) EXPECT_EQ(command_line::option_value(c.args, "--data-dir"), c.value) << c.args.size();
}

// Without --check-settings, the result is nullopt. With it, fewer than two following values give
// 2. Two values, with the list named missing-list.txt, also give 2.
TEST(CheckSettingsArguments, TheModeNeedsTwoValues) {
    EXPECT_EQ(settings_check::run_from_arguments({"exe", "--data-dir", "D"}), std::nullopt);
    EXPECT_EQ(settings_check::run_from_arguments({"exe", "--check-settings"}), 2);
    EXPECT_EQ(settings_check::run_from_arguments({"exe", "--check-settings", "list.txt"}), 2);
    EXPECT_EQ(settings_check::run_from_arguments({"exe", "x", "--check-settings", "missing-list.txt", "report.txt"}), 2);
}

}  // namespace
