#pragma once
// A keyed hash of texts (SipHash-1-3) for tables whose keys come from
// markup: with a random key, names cannot be chosen in advance to collide,
// so a hostile file cannot make a table's lookups slow.

#include <cstddef>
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

// The hash of a table of texts from markup (names, prefixes), each table
// with a key of its own; it also looks std::string keys up by a
// std::string_view.
struct KeyedTextHash {
    using is_transparent = void;
    KeyedHash hash = KeyedHash::fresh();
    std::size_t operator()(std::string_view text) const { return static_cast<std::size_t>(hash(text)); }
};

// What looking up every key of a hash table (a std::unordered_map or set)
// once costs in table nodes visited: about one per key when the keys spread
// over the buckets, the square of their number when they share one. A probe
// for tests of tables that hostile names must not slow down.
template <class Table>
std::uint64_t lookup_probes(const Table& table) {
    std::uint64_t probes = 0;
    for (std::size_t b = 0; b < table.bucket_count(); ++b) {
        const std::uint64_t size = table.bucket_size(b);
        probes += size * (size + 1) / 2;
    }
    return probes;
}

}  // namespace xaml
