/*
 * Tests lex::shortened: names of up to 100 bytes come back unchanged, and longer ones keep 60
 * bytes from the start and 37 from the end, joined by "...".
 */
#include "xaml/types/lexical.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace {

namespace lex = xaml::lex;

TEST(Lexical, ShortenedKeepsTheEndsOfLongNamesInWholeCharacters) {
    const std::string hundred(100, 'a');
    EXPECT_EQ(lex::shortened(hundred), hundred);
    EXPECT_EQ(lex::shortened(""), "");
    const std::string long_name = std::string(60, 'h') + std::string(1000, 'm') + std::string(37, 't');
    EXPECT_EQ(lex::shortened(long_name), std::string(60, 'h') + "..." + std::string(37, 't'));
    // Two-byte characters (é) throughout: no character is cut in two.
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
    const std::string short_accents = lex::shortened(accents);
    EXPECT_TRUE(tlx::is_valid_utf8(short_accents)) << short_accents;
    // With two-byte characters, 60 bytes end on a character boundary but 37 would split one, so
    // the tail drops to 36 bytes and the total stays within 100.
    EXPECT_EQ(short_accents, accents.substr(0, 60) + "..." + accents.substr(0, 36));
    EXPECT_LE(short_accents.size(), 100u);
}

}  // namespace
