// The "System" language.

#include "app/presentation/system_language.h"

#include <windows.h>

#include "base/text.h"

namespace dictionary {

SystemLocaleReaders system_locale_readers() {
    SystemLocaleReaders readers;
    readers.ui_culture = [] { return culture::culture_from_lcid(GetUserDefaultUILanguage()); };
    readers.user_locale_name = [] {
        // 85 wide characters is LOCALE_NAME_MAX_LENGTH, the longest locale name Windows returns,
        // including its terminating NUL.
        wchar_t buffer[85] = {};
        const int length = GetUserDefaultLocaleName(buffer, 85);
        // The length includes the NUL, so 0 (a failure) and 1 (an empty name) both give an empty
        // string.
        if (length <= 1) return std::string();
        return tlx::to_utf8_until_nul(buffer, 85);
    };
    return readers;
}

SystemLanguage system_language(const SystemLocaleReaders& readers) {
    std::optional<culture::CultureInfo> ui = readers.ui_culture ? readers.ui_culture() : std::nullopt;
    culture::CultureInfo chosen;
    // A UI culture without a name counts as missing, and the user's locale name is tried instead.
    if (ui && !ui->Name.empty()) {
        chosen = std::move(*ui);
    } else {
        std::string name = readers.user_locale_name ? readers.user_locale_name() : std::string();
        // Fewer than 2 characters: a failure or an empty name.
        if (name.size() < 2) name = "en-US";
        chosen = culture::CultureInfo::from_name(name);
    }
    // The parent is worked out from the chosen culture, whichever source that culture came from.
    culture::CultureInfo parent = culture::parent_culture(chosen);
    return SystemLanguage{std::move(chosen), std::move(parent)};
}

}  // namespace dictionary
