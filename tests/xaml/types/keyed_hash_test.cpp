/*
 * Checks KeyedHash against fixed SipHash-1-3 outputs for the key 00..0F, on the empty string,
 * short inputs and a fifteen-byte input. It also checks that tweak 0 leaves the key as it is while
 * tweak 1 changes the result, and that fresh() draws a new key on each call.
 */
#include "xaml/types/keyed_hash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using xaml::KeyedHash;

// SipHash-1-3 with the key 00 01 .. 0F, as its reference computes it.
TEST(KeyedHash, IsSipHash13) {
    const KeyedHash hash(0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull);
    std::string fifteen;
    for (char c = 0; c < 15; ++c) fifteen += c;
    EXPECT_EQ(hash(""), 0xABAC0158050FC4DCull);
    EXPECT_EQ(hash("a"), 0x1C2697AB786A6237ull);
    EXPECT_EQ(hash("xmlns"), 0x510CE6F482B11B72ull);
    EXPECT_EQ(hash(fifteen), 0xD320D86D2A519956ull);
    EXPECT_EQ(hash("http://schemas.microsoft.com/winfx/2006/xaml/presentation"), 0x9684A0E075FE2219ull);
    // The tweak changes the key.
    EXPECT_EQ(hash.hash("a", 0), hash("a"));
    EXPECT_NE(hash.hash("a", 1), hash("a"));
}

TEST(KeyedHash, EveryFreshKeyHashesDifferently) {
    std::set<std::uint64_t> seen;
    // A thousand fresh keys over one input must give a thousand distinct hashes; any repeated key
    // would collide in the set.
    for (int i = 0; i < 1000; ++i) seen.insert(KeyedHash::fresh()("xmlns"));
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
