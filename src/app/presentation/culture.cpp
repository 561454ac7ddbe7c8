/*
 * Reads locale names and fields from Windows and builds CultureInfo values from them. Each result
 * is decoded from UTF-16, with the terminating NUL that Windows counts dropped.
 */
#include "app/presentation/culture.h"

#include <windows.h>

#include "base/text.h"

namespace culture {

namespace {

// Windows' text results count their terminating NUL.
std::string decode_result(const wchar_t* buffer, int result) {
    // A result of 0 (failure) or 1 (only the NUL) gives empty text; a result of 3 for "en" keeps 2
    // units.
    if (result < 1) return {};
    return tlx::to_utf8(std::wstring_view(buffer, static_cast<std::size_t>(result - 1)));
}

}  // namespace

std::string locale_info(std::string_view locale_name, std::uint32_t field) {
    const std::wstring name = tlx::to_wide(locale_name);
    wchar_t buffer[256] = {};
    // The buffer is zeroed and the call's own count decides the length, so a failed call reads
    // nothing from it.
    return decode_result(buffer, GetLocaleInfoEx(name.c_str(), field, buffer, 256));
}

CultureInfo CultureInfo::from_name(std::string_view locale_name) {
    CultureInfo culture;
    culture.Name = std::string(locale_name);
    culture.TwoLetterIsoLanguageName = locale_info(locale_name, iso_language_field);
    culture.EnglishName = locale_info(locale_name, english_display_name_field);
    culture.NativeName = locale_info(locale_name, native_display_name_field);
    culture.DisplayName = locale_info(locale_name, localized_display_name_field);
    return culture;
}

std::optional<CultureInfo> culture_from_lcid(std::uint32_t lcid) {
    wchar_t buffer[LOCALE_NAME_MAX_LENGTH] = {};
    const int result = LCIDToLocaleName(lcid, buffer, LOCALE_NAME_MAX_LENGTH, 0);
    // Below 2 means failure or an empty name, so no culture is built for it.
    if (result < 2) return std::nullopt;
    return CultureInfo::from_name(decode_result(buffer, result));
}

CultureInfo parent_culture(const CultureInfo& culture) {
    const std::string parent = locale_info(culture.Name, parent_field);
    // A culture with no parent, or whose parent lookup fails, is rebuilt from its own name.
    return CultureInfo::from_name(parent.empty() ? culture.Name : parent);
}

}  // namespace culture
