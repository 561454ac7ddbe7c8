#pragma once
// The chosen language and theme in the application resource dictionary.
//
// One `Dictionary` lives on the UI thread. It keeps the loaded language
// dictionaries ("English" first, a translation laid over it) and the loaded
// theme files ("System" first, the chosen theme over it) and merges them
// into the thread's application dictionary, the last place every element's
// resource lookup reaches; then it refreshes every open view. It follows
// the `Language` and `Theme` settings by itself.
//
// Two kinds of look must not be confused: the engine's built-in defaults
// (the engine's own theme dictionary, installed by `app_types::register_all`)
// and the program's theme files ("Themes/<name>.xaml"), which this record
// loads into the application dictionary.
//
// Lookup order that results, first hit wins: the values the program added
// to the application dictionary itself ("GlobalFontFamily" for the "System"
// themes among them), the chosen theme, the "System" theme, the patch of
// lists that a translation left short, the translations from the last
// loaded back to "English".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/presentation/system_language.h"
#include "settings/record.h"
#include "xaml/styling/resources.h"

namespace dictionary {

// The folders of language and theme files, beside the executable (where the
// embedded ones appear too) and in the data folder.
inline constexpr std::string_view languages_folder = "Languages";
inline constexpr std::string_view themes_folder = "Themes";
// The complete language every other one is laid over, and the theme every
// other theme is laid over.
inline constexpr std::string_view base_language = "English";
inline constexpr std::string_view base_theme = "System";

class Dictionary : public std::enable_shared_from_this<Dictionary> {
    struct Private {};

public:
    // Makes the record over the thread's application dictionary (the one
    // installed with `tree::set_application_resources`) and subscribes it to
    // settings changes; the subscription holds only a weak link. The store
    // must be initialised on this thread.
    static std::shared_ptr<Dictionary> create(xaml::DictionaryPtr application);

    Dictionary(Private, xaml::DictionaryPtr application);
    // Ends the settings subscription first.
    ~Dictionary();
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    // Loads "English" and then the language the `Language` setting names
    // ("System": the user's UI language and its parent), then merges.
    void load_language();
    // Loads "System" and the theme the `Theme` setting names, sets or removes
    // "GlobalFontFamily", then merges. A theme that cannot be loaded keeps
    // the look on screen and puts the setting back (see the source).
    void apply_theme();
    // Finds a language file by name and appends its dictionary unless a
    // dictionary from the same file is loaded already. Nothing happens when
    // there is no such file.
    void load_language_file(std::string_view name);
    // Rebuilds the application dictionary's merged list from the loaded
    // dictionaries, clears its cache and refreshes every registered root.
    void merge();
    // The settings listener: `Language` reloads the language, `Theme`
    // applies the theme; other codes are ignored.
    void on_settings_changed(zq_settings::SettingId code);

    const xaml::DictionaryPtr& application_dictionary() const { return application_; }
    // Copies of the loaded lists, in load order.
    std::vector<xaml::DictionaryPtr> language_dictionaries() const { return languages_; }
    std::vector<xaml::DictionaryPtr> theme_dictionaries() const { return themes_; }
    // The `Theme` value applied last; none before the first application.
    const std::optional<std::string>& applied_theme() const { return applied_theme_; }
    std::optional<std::uint64_t> settings_token() const { return settings_token_; }

    // Where the "System" language comes from (Windows unless replaced).
    void set_locale_readers(SystemLocaleReaders readers) { locale_readers_ = std::move(readers); }

private:
    xaml::DictionaryPtr application_;
    std::vector<xaml::DictionaryPtr> languages_;
    std::vector<xaml::DictionaryPtr> themes_;
    std::optional<std::string> applied_theme_;
    std::optional<std::uint64_t> settings_token_;
    SystemLocaleReaders locale_readers_ = system_locale_readers();
    // Set while a list is rebuilt or merged: such work must not start again
    // from inside itself (a refresh that changes a setting, say).
    bool busy_ = false;
};

// Where the dictionary file "<name>.xaml" of a folder ("Languages" or
// "Themes") is read from: the executable's folder (embedded files appear
// there) first, then the data folder. The fallback name is taken beside the
// executable without any test. A name that could leave the folder (empty,
// "." or "..", a separator, a drive or stream colon, a rooted text) finds
// nothing, and on disk only a regular file counts.
std::optional<std::string> find_dictionary_file(std::string_view name, std::string_view folder,
                                                 std::string_view fallback_name);

// Reads one dictionary file; its problems go to the log ("Error loading
// dictionaries: {}" for a file that does not load, "Dictionary {}: {}" at
// Debug for each diagnostic of one that does).
std::optional<xaml::DictionaryPtr> load_dictionary(const std::string& path);

// The work posted when a theme could not be loaded: puts the name into the
// `Theme` setting (saved and announced) unless it is there already.
void save_fallback_theme(const std::string& name);

}  // namespace dictionary
