#pragma once
// Texts built to collide under libstdc++'s byte hash (`std::_Hash_bytes`,
// the hash of std::hash<std::string> and of std::string_view), whatever its
// seed: the hash mixes each 8-byte block into a word and folds the words in
// with an xor and a multiplication by an odd number, so flipping the top
// bit of two consecutive mixed words cancels. The mixing can be undone, so
// two blocks can be chosen whose words differ from a given pair's in just
// that bit. A file that names its keys or elements so makes every lookup of
// an unkeyed table walk all of them.

#include <bits/functional_hash.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace xaml::test {

namespace colliding_detail {

constexpr std::uint64_t mul = (std::uint64_t{0xC6A4A793} << 32) + 0x5BD1E995;

constexpr std::uint64_t inverse_of(std::uint64_t odd) {
    std::uint64_t x = odd;  // Newton's iteration doubles the correct low bits
    for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
    return x;
}

constexpr std::uint64_t shift_mix(std::uint64_t v) { return v ^ (v >> 47); }  // its own inverse

// The word the hash makes of a block, and the block of a word.
constexpr std::uint64_t mixed(std::uint64_t block) { return shift_mix(block * mul) * mul; }
constexpr std::uint64_t unmixed(std::uint64_t word) { return shift_mix(word * inverse_of(mul)) * inverse_of(mul); }

inline void append_block(std::string& out, std::uint64_t block) {
    char bytes[8];
    std::memcpy(bytes, &block, 8);  // the hash loads blocks as they lie in memory
    out.append(bytes, 8);
}

}  // namespace colliding_detail

// 2^stages distinct texts of 16 * stages bytes (any bytes) with one hash.
inline std::vector<std::string> colliding_texts(int stages, std::uint64_t seed = 1) {
    using namespace colliding_detail;
    static_assert(unmixed(mixed(0x0123456789ABCDEFull)) == 0x0123456789ABCDEFull);
    std::mt19937_64 random(seed);
    std::vector<std::string> texts{std::string()};
    for (int stage = 0; stage < stages; ++stage) {
        const std::uint64_t a = random(), b = random();
        const std::uint64_t top = std::uint64_t{1} << 63;
        const std::uint64_t a2 = unmixed(mixed(a) ^ top), b2 = unmixed(mixed(b) ^ top);
        std::vector<std::string> doubled;
        doubled.reserve(texts.size() * 2);
        for (const std::string& t : texts) {
            std::string first = t, second = t;
            append_block(first, a);
            append_block(first, b);
            append_block(second, a2);
            append_block(second, b2);
            doubled.push_back(std::move(first));
            doubled.push_back(std::move(second));
        }
        texts = std::move(doubled);
    }
    return texts;
}

// Whether libstdc++'s hash of every text is the same, under two seeds
// (that of std::hash and another).
inline bool collide_in_library_hash(const std::vector<std::string>& texts) {
    for (const std::size_t seed : {std::size_t{0xC70F6907}, std::size_t{12345}})
        for (const std::string& t : texts)
            if (std::_Hash_bytes(t.data(), t.size(), seed) != std::_Hash_bytes(texts[0].data(), texts[0].size(), seed))
                return false;
    return true;
}

}  // namespace xaml::test
