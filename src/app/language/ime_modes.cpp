/*
 * Maps IME conversion bits to the glyph and mode shown for them, merges mode bits into a
 * conversion value, and derives the check state of each mode menu item. Closed IME is always shown
 * as Direct.
 */
#include "app/language/ime_modes.h"

namespace japanese_ime {

ModeShown mode_for_conversion(std::uint32_t conversion) {
    const bool full = (conversion & mode_full_shape) != 0;
    const bool native = (conversion & mode_native) != 0;
    const bool katakana = (conversion & mode_katakana) != 0;
    // Full shape decides first: without native it is full alphanumeric whatever the katakana bit
    // says. In half shape the native bit is not consulted at all.
    if (full) {
        if (!native) return {"\xEF\xBC\xA1", ImeMode::FullAlphanumeric};                 // U+FF21
        if (katakana) return {"\xE3\x82\xAB", ImeMode::FullKatakana};                    // U+30AB
        return {"\xE3\x81\x82", ImeMode::FullHiragana};                                  // U+3042
    }
    if (katakana) return {"\xEF\xBD\xB6", ImeMode::HalfKatakana};  // U+FF76
    return {"A", ImeMode::HalfAlphanumeric};
}

ModeShown closed_mode() {
    return {"A", ImeMode::Direct};
}

std::uint32_t with_mode_bits(std::uint32_t conversion, std::uint32_t bits) {
    // Only bits inside `mode_bits` are replaced and all others are kept; bits of `bits` outside
    // the mask are dropped.
    return (conversion & ~mode_bits) | (bits & mode_bits);
}

std::array<MenuCheck, 10> menu_checks(ImeMode mode, bool romaji, std::uint32_t sentence) {
    // In direct mode every input-key and conversion row is unchecked; otherwise exactly one row of
    // each pair is checked.
    const bool direct = mode == ImeMode::Direct;
    return {{
        {"JapaneseIme_full_shape_hiragana", mode == ImeMode::FullHiragana},
        {"JapaneseIme_full_shape_katakana", mode == ImeMode::FullKatakana},
        {"JapaneseIme_full_shape_alphanumeric", mode == ImeMode::FullAlphanumeric},
        {"JapaneseIme_kana", mode == ImeMode::HalfKatakana},
        {"JapaneseIme_alphanumeric", mode == ImeMode::HalfAlphanumeric},
        {"JapaneseIme_direct", direct},
        {"JapaneseIme_input_key_roma", !direct && romaji},
        {"JapaneseIme_input_key_kana", !direct && !romaji},
        {"JapaneseIme_conversion_general", !direct && sentence != 0},
        {"JapaneseIme_conversion_none", !direct && sentence == 0},
    }};
}

}  // namespace japanese_ime
