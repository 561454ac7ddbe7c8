#pragma once
// The names Windows keeps for a locale: the ISO language name, the English,
// native and localized display names. Every call asks Windows afresh
// (GetLocaleInfoEx, LCIDToLocaleName); nothing is cached.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace culture {

// Locale fields (LCTYPE values) read here and by the date and time format
// information.
inline constexpr std::uint32_t localized_display_name_field = 0x02;  // LOCALE_SLOCALIZEDDISPLAYNAME
inline constexpr std::uint32_t iso_language_field = 0x59;            // LOCALE_SISO639LANGNAME
inline constexpr std::uint32_t parent_field = 0x6D;                  // LOCALE_SPARENT
inline constexpr std::uint32_t english_display_name_field = 0x72;    // LOCALE_SENGLISHDISPLAYNAME
inline constexpr std::uint32_t native_display_name_field = 0x73;     // LOCALE_SNATIVEDISPLAYNAME

// A culture made from a locale name. A field Windows does not deliver is
// empty.
struct CultureInfo {
    std::string Name;                      // the locale name it was built from, unchanged
    std::string TwoLetterIsoLanguageName;  // "en"
    std::string EnglishName;               // "German (Germany)"
    std::string NativeName;                // "Deutsch (Deutschland)"
    std::string DisplayName;               // in the user's UI language

    // Never fails: a name Windows does not know gives four empty fields.
    static CultureInfo from_name(std::string_view locale_name);

    bool operator==(const CultureInfo&) const = default;
};

// One locale field: GetLocaleInfoEx into 256 UTF-16 units; empty on failure
// (a value that does not fit included). Unpaired surrogates become U+FFFD.
std::string locale_info(std::string_view locale_name, std::uint32_t field);

// The culture of an LCID (a 16-bit language id such as the UI language is
// passed unchanged); none when Windows has no name for it.
std::optional<CultureInfo> culture_from_lcid(std::uint32_t lcid);

// The parent culture: the culture of the LOCALE_SPARENT name ("de" for
// "de-DE", "zh-Hans" for "zh-CN"), or of the culture's own name when it has
// no parent.
CultureInfo parent_culture(const CultureInfo& culture);

}  // namespace culture
