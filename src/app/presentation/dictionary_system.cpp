// What the dictionaries ask Windows: the user's language and locale, and
// whether a path is a regular file.

#include <windows.h>

#include "app/presentation/dictionary.h"
#include "base/text.h"

namespace dictionary {

SystemLocaleReaders system_locale_readers() {
    SystemLocaleReaders readers;
    readers.ui_culture = [] { return culture::culture_from_lcid(GetUserDefaultUILanguage()); };
    readers.user_locale_name = [] {
        wchar_t buffer[85] = {};
        const int length = GetUserDefaultLocaleName(buffer, 85);
        // The count includes the terminating NUL: below 2, no name.
        if (length < 2) return std::string();
        return tlx::to_utf8_until_nul(buffer, 85);
    };
    return readers;
}

bool is_regular_file(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(tlx::to_wide(path).c_str(), GetFileExInfoStandard, &data)) return false;
    return (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace dictionary
