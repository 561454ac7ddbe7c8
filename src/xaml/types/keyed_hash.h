#pragma once
// A keyed hash of texts (SipHash-1-3) for tables whose keys come from
// markup: with a random key, names cannot be chosen in advance to collide,
// so a hostile file cannot make a table's lookups slow.

#include <cstdint>
#include <string_view>

namespace xaml {

class KeyedHash {
public:
    // A key of its own: the process's random key mixed with a counter, so
    // that no two hashes made here share a key.
    static KeyedHash fresh();

    constexpr KeyedHash(std::uint64_t k0, std::uint64_t k1) : k0_(k0), k1_(k1) {}

    std::uint64_t operator()(std::string_view text) const { return hash(text, 0); }
    // The hash of the text under this key changed by `tweak` (the hash of a
    // second part, for keys made of two texts).
    std::uint64_t hash(std::string_view text, std::uint64_t tweak) const;

private:
    std::uint64_t k0_;
    std::uint64_t k1_;
};

}  // namespace xaml
