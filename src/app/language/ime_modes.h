#pragma once
// What the Japanese IME indicator shows for what the IME answers: the mode
// text and mode for a conversion mode, and which menu items carry a check
// mark. Pure logic.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace japanese_ime {

// The IME's input modes, stored as 40000 to 40005.
enum class ImeMode : std::uint32_t {
    FullHiragana = 40000,
    FullKatakana,
    FullAlphanumeric,
    HalfKatakana,
    HalfAlphanumeric,
    Direct,
};

// WM_IME_CONTROL sub-codes and conversion-mode bits.
inline constexpr std::uintptr_t get_conversion_mode = 1;
inline constexpr std::uintptr_t set_conversion_mode = 2;
inline constexpr std::uintptr_t get_sentence_mode = 3;
inline constexpr std::uintptr_t set_sentence_mode = 4;
inline constexpr std::uintptr_t get_open_status = 5;
inline constexpr std::uintptr_t set_open_status = 6;
inline constexpr std::uint32_t mode_native = 0x1;
inline constexpr std::uint32_t mode_katakana = 0x2;
inline constexpr std::uint32_t mode_full_shape = 0x8;
inline constexpr std::uint32_t mode_bits = mode_native | mode_katakana | mode_full_shape;
inline constexpr std::uint32_t sentence_phrase_predict = 8;

struct ModeShown {
    std::string status;
    ImeMode mode;
};
// The text and mode of an open IME in that conversion mode. Half-width
// modes show their letter alone (U+FF76 or "A").
ModeShown mode_for_conversion(std::uint32_t conversion);
// A closed IME: "A", Direct.
ModeShown closed_mode();

// The conversion mode with its native, katakana and full-shape bits
// replaced by `bits`.
std::uint32_t with_mode_bits(std::uint32_t conversion, std::uint32_t bits);

// The ten checkable menu items and whether each is checked.
struct MenuCheck {
    std::string_view name;
    bool checked;
};
std::array<MenuCheck, 10> menu_checks(ImeMode mode, bool romaji, std::uint32_t sentence);

}  // namespace japanese_ime
