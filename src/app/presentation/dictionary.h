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
// A refresh does only what the merge changed: the values the dictionaries
// built from their markup alone stay built, and only the references to
// keys whose resource may now differ are resolved again (see
// `xaml::ResourceDictionary::replace_merged`); a change of language and
// theme together refreshes the views once.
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

// The two places dictionary files are looked for: the executable's folder
// (where the embedded files appear too) and the data folder.
struct Folders {
    std::string executable;
    std::string data;

    // The executable's folder of the embedded-file store and the data folder.
    static Folders of_process();
};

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
    // the look on screen and puts the setting back (see the source). The
    // system's values (colours, fonts, metrics) are read again: the theme
    // is applied again when they change.
    void apply_theme();
    // `load_language` and then `apply_theme`, with one refresh of the open
    // views for both.
    void load_language_and_theme();
    // Finds a language file by name and appends its dictionary unless a
    // dictionary from the same file is loaded already. Nothing happens when
    // there is no such file.
    void load_language_file(std::string_view name);
    // Rebuilds the application dictionary's merged list from the loaded
    // dictionaries (the values that depend on other resources or on the
    // system are built again) and refreshes every registered root where
    // the lookups may now answer otherwise.
    void merge();
    // The settings listener: `Language` reloads the language, `Theme`
    // applies the theme; other codes are ignored. A change of both in one
    // update (a profile, say) is taken at the first of the two codes, with
    // one refresh; the second finds its setting taken.
    void on_settings_changed(zq_settings::SettingId code);

    const xaml::DictionaryPtr& application_dictionary() const { return application_; }
    // Copies of the loaded lists, in load order: the language dictionaries,
    // and the dictionaries of the theme files (not to be confused with the
    // engine's built-in defaults, its own theme dictionary).
    std::vector<xaml::DictionaryPtr> language_dictionaries() const { return languages_; }
    std::vector<xaml::DictionaryPtr> theme_files() const { return theme_files_; }
    // The `Theme` value applied last; none before the first application.
    const std::optional<std::string>& applied_theme() const { return applied_theme_; }
    std::optional<std::uint64_t> settings_token() const { return settings_token_; }

    // Where the "System" language comes from (Windows unless replaced).
    void set_locale_readers(SystemLocaleReaders readers) { locale_readers_ = std::move(readers); }
    // Where the files are looked for (the process's folders unless replaced).
    void set_folders(Folders folders) { folders_ = std::move(folders); }

    // How many times the record merged its dictionaries, and how many
    // times it refreshed the open views after merges.
    std::uint64_t merges() const { return merges_; }
    std::uint64_t refreshes() const { return refreshes_; }

private:
    xaml::DictionaryPtr application_;
    std::vector<xaml::DictionaryPtr> languages_;
    std::vector<xaml::DictionaryPtr> theme_files_;
    // While the languages are loaded again: those loaded before.
    std::vector<xaml::DictionaryPtr> reusable_;
    std::optional<std::string> applied_theme_;
    std::optional<std::uint64_t> settings_token_;
    SystemLocaleReaders locale_readers_ = system_locale_readers();
    std::optional<Folders> folders_;
    // The lists completed for the loaded languages (null: none needed);
    // none while it must be worked out again.
    std::optional<xaml::DictionaryPtr> patch_;
    // What the merges changed that the open views have not followed yet,
    // and how many callers hold the refresh back (it follows when the last
    // is done).
    xaml::ResourceChange unrefreshed_;
    int refresh_holds_ = 0;
    // The `Language` and `Theme` settings as `load_language` and
    // `apply_theme` last read them, and whether each was taken ahead of its
    // settings notification.
    std::optional<std::string> language_read_;
    std::optional<std::string> theme_read_;
    bool language_taken_early_ = false;
    bool theme_taken_early_ = false;
    std::uint64_t merges_ = 0;
    std::uint64_t refreshes_ = 0;

    // Refreshes the open views for what the merges changed, unless held back.
    void refresh();

    Folders folders() const { return folders_ ? *folders_ : Folders::of_process(); }
    // The dictionary of the file: the one among `loaded` when the file is
    // embedded, else read now.
    static std::optional<xaml::DictionaryPtr> load_again(const std::string& path,
                                                         const std::vector<xaml::DictionaryPtr>& loaded);
};

// Where the dictionary file "<name>.xaml" of a folder ("Languages" or
// "Themes") is read from: the executable's folder first (an embedded file
// there wins over a file on disk), then the data folder. The fallback name
// is taken beside the executable without any test. The names come from the
// settings file, profiles and the environment: a name that is no plain file
// name (empty, "." or "..", a separator, a colon, a character Windows
// refuses in names, a device name such as CON or NUL.x:
// `paths::is_plain_file_name`) finds nothing, no candidate the system would
// open as a device (`paths::is_device_path`) is asked, and on disk only a
// regular file counts (a folder or a device of that name does not).
std::optional<std::string> find_dictionary_file(std::string_view name, std::string_view folder,
                                                 std::string_view fallback_name);
std::optional<std::string> find_dictionary_file(std::string_view name, std::string_view folder,
                                                 std::string_view fallback_name, const Folders& folders);
// Whether a name with ".xaml" may be joined to a folder as a file name.
bool is_plain_file_name(std::string_view name);
// Whether the path names a file that is no folder and no device.
bool is_regular_file(const std::string& path);

// Reads one dictionary file; its problems go to the log ("Error loading
// dictionaries: {}" for a file that does not load, "Dictionary {}: {}" at
// Debug for each diagnostic of one that does).
std::optional<xaml::DictionaryPtr> load_dictionary(const std::string& path);

// The work posted when a theme could not be loaded: puts the name into the
// `Theme` setting (saved and announced) unless it is there already.
void save_fallback_theme(const std::string& name);

}  // namespace dictionary
