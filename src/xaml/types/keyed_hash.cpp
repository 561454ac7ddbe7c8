/*
 * Computes SipHash-1-3 of a text under a 128-bit key. fresh() gives each instance its own key by
 * hashing the empty text under a process-wide random key, with two counter values as tweaks.
 * hash() then mixes the text in eight-byte words.
 */
#include "xaml/types/keyed_hash.h"

#include <atomic>
#include <cstring>
#include <random>

namespace xaml {

namespace {

// Every rotation count used is between 13 and 32, so neither shift is by 64.
constexpr std::uint64_t rotl(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }

    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// Assembles the word byte by byte, so the result is little-endian on any host.
std::uint64_t read_le64(const char* p) {
    std::uint64_t m = 0;
    for (int i = 7; i >= 0; --i) m = (m << 8) | static_cast<unsigned char>(p[i]);
    return m;
}

// The process's key, from the system's random source once.
struct ProcessKey {
    std::uint64_t k0, k1;
    ProcessKey() {
        std::random_device device;
        k0 = (static_cast<std::uint64_t>(device()) << 32) ^ device();
        k1 = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
};

}  // namespace

KeyedHash KeyedHash::fresh() {
    // Built on first use; C++ runs this initialization once even with concurrent callers.
    static const ProcessKey process;
    static std::atomic<std::uint64_t> counter{0};
    const KeyedHash base(process.k0, process.k1);
    // The counter steps by two, so each call owns tweaks n and n+1, one per key word.
    const std::uint64_t n = counter.fetch_add(2, std::memory_order_relaxed);
    return KeyedHash(base.hash({}, n), base.hash({}, n + 1));
}

// SipHash-1-3 of the text, with the tweak folded into the key.
std::uint64_t KeyedHash::hash(std::string_view text, std::uint64_t tweak) const {
    const std::uint64_t k0 = k0_ ^ tweak;
    SipState s{k0 ^ 0x736F6D6570736575ull, k1_ ^ 0x646F72616E646F6Dull, k0 ^ 0x6C7967656E657261ull,
               k1_ ^ 0x7465646279746573ull};
    const char* p = text.data();
    std::size_t left = text.size();
    // One compression round per full word.
    for (; left >= 8; p += 8, left -= 8) s.compress(read_le64(p));
    char tail[8] = {};
    if (left != 0) std::memcpy(tail, p, left);
    // The last word holds the zero-padded leftover bytes plus the length's low eight bits in the
    // top byte. A 20-byte text gives two full words and a last word holding 4 bytes and 20.
    s.compress(read_le64(tail) | (static_cast<std::uint64_t>(text.size()) << 56));
    // Three finalization rounds follow.
    s.v2 ^= 0xFF;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace xaml
