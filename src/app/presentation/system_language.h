#pragma once
// The "System" language: the cultures whose language files are asked when
// the `Language` setting is "System", from the user's UI language, else the
// user's locale, else "en-US".

#include <functional>
#include <optional>
#include <string>

#include "app/presentation/culture.h"

namespace dictionary {

// Where the user's language comes from; tests give their own.
struct SystemLocaleReaders {
    // The culture of the user's UI language (GetUserDefaultUILanguage); none
    // when Windows has no locale name for it.
    std::function<std::optional<culture::CultureInfo>()> ui_culture;
    // The user's locale name (GetUserDefaultLocaleName); empty on failure.
    std::function<std::string()> user_locale_name;
};

// The readers that ask Windows.
SystemLocaleReaders system_locale_readers();

struct SystemLanguage {
    culture::CultureInfo culture;
    culture::CultureInfo parent;  // the culture itself when it has no parent
};

// The UI language's culture; without a name, the culture of the user's
// locale name; when that is shorter than 2 characters, "en-US".
SystemLanguage system_language(const SystemLocaleReaders& readers);

}  // namespace dictionary
