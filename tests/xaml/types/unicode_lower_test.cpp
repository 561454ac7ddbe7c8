#include "xaml/types/unicode_lower.h"

#include <gtest/gtest.h>

namespace {

TEST(UnicodeLower, DefaultLowerCaseMapping) {
    struct Case {
        std::string_view text, lower;
    } cases[] = {
        {"Themes\\Windows XP Royale.XAML", "themes\\windows xp royale.xaml"},
        {"Languages\\Lëtzebuergesch.xaml", "languages\\lëtzebuergesch.xaml"},
        {"ÀÉÎÕÜ", "àéîõü"},
        {"МАКЕДОНСКИ", "македонски"},
        {"中文(简体)", "中文(简体)"},
        // Runs that alternate upper and lower case, title case, and pairs
        // far apart.
        {"ĀāĂ", "āāă"},
        {"ǄǅǇ", "ǆǆǉ"},
        {"ẞ\u212A\u2126Ⅻ", "ßkωⅻ"},
        {"ᾈ", "ᾀ"},
        {"\U00010400\U00010401", "\U00010428\U00010429"},  // four-byte forms
        // Capital I with dot above becomes two code points.
        {"İSTANBUL", "i\u0307stanbul"},
        // A capital sigma that ends a word becomes the final sigma;
        // case-ignorable marks between do not count.
        {"ΟΔΟΣ", "οδος"},
        {"ΑΣ Β", "ας β"},
        {"ΑΣ'", "ας'"},
        {"ΑΣ'Β", "ασ'β"},
        {"ΟΔΟΣ.XAML", "οδοσ.xaml"},
        {"Σ", "σ"},
        {"", ""},
        // Malformed UTF-8 becomes U+FFFD.
        {"A\xFF" "B", "a\uFFFD" "b"},
        {"\xC3", "\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(unicode::to_lower(c.text), c.lower) << c.text;
}

}  // namespace
