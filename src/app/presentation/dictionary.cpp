// The language and theme dictionaries of the application resource dictionary.

#include "app/presentation/dictionary.h"

#include <fmt/format.h>

#include <utility>

#include "app/presentation/link_colour.h"
#include "base/logging.h"
#include "base/paths.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/styling/asset_store.h"
#include "xaml/tree/tree.h"
#include "xaml/types/statics.h"
#include "xaml/types/types.h"

namespace dictionary {

namespace {

using xaml::DictionaryPtr;
using xaml::ResourceDictionary;
using xaml::ResourceKey;

constexpr std::string_view global_font_key = "GlobalFontFamily";
constexpr std::string_view system_language_name = "System";

// Paths compared part by part, without regard to case or separators.
bool same_path(std::string_view a, std::string_view b) { return assets::normalize_path(a) == assets::normalize_path(b); }

// Whether an entry's markup may build a list: an x:Array, a resource
// reference, an object of the program's own. Texts, numbers, brushes,
// styles and templates never do, and are not built to find out.
bool may_build_list(const ResourceDictionary::Entry& entry) {
    if (!entry.node) return false;
    switch (types::type_kind(entry.node->type)) {
        case xaml::TypeKind::Array:
        case xaml::TypeKind::Markup:
        case xaml::TypeKind::Object:
        case xaml::TypeKind::Custom: return true;
        default: return false;
    }
}

// The lists (arrays) that a translation gives with fewer items than the
// first language: each completed with the first language's items from that
// count on, in a dictionary of its own; null when no list needs it. Only the
// last loaded translation that has the key counts.
DictionaryPtr patch_short_lists(const std::vector<DictionaryPtr>& languages) {
    if (languages.size() < 2) return nullptr;
    const DictionaryPtr& first = languages.front();
    const xaml::ApplicationResolver resolver;
    DictionaryPtr patch;
    for (const ResourceDictionary::Entry& entry : first->entries()) {
        if (!may_build_list(entry)) continue;
        const std::optional<xaml::Value> value = ResourceDictionary::find(first, entry.key, resolver);
        const xaml::ValueList* complete = value ? value->as_array() : nullptr;
        if (!complete) continue;
        for (auto other = languages.rbegin(); other + 1 != languages.rend(); ++other) {
            if (!ResourceDictionary::contains(*other, entry.key)) continue;
            const std::optional<xaml::Value> translated = ResourceDictionary::find(*other, entry.key, resolver);
            const xaml::ValueList* items = translated ? translated->as_array() : nullptr;
            if (items && items->size() < complete->size()) {
                xaml::ValueList joined = *items;
                joined.insert(joined.end(), complete->begin() + static_cast<std::ptrdiff_t>(items->size()),
                              complete->end());
                if (!patch) patch = ResourceDictionary::create();
                ResourceDictionary::insert(patch, entry.key, xaml::Value::array(std::move(joined)));
            }
            break;
        }
    }
    return patch;
}

}  // namespace

Folders Folders::of_process() { return Folders{assets::ensure_installed(), paths::data_folder()}; }

SystemLanguage system_language(const SystemLocaleReaders& readers) {
    std::optional<culture::CultureInfo> ui = readers.ui_culture ? readers.ui_culture() : std::nullopt;
    culture::CultureInfo chosen;
    if (ui && !ui->Name.empty()) {
        chosen = std::move(*ui);
    } else {
        std::string name = readers.user_locale_name ? readers.user_locale_name() : std::string();
        if (name.size() < 2) name = "en-US";
        chosen = culture::CultureInfo::from_name(name);
    }
    culture::CultureInfo parent = culture::parent_culture(chosen);
    return SystemLanguage{std::move(chosen), std::move(parent)};
}

// ---- the record ----

std::shared_ptr<Dictionary> Dictionary::create(xaml::DictionaryPtr application) {
    auto record = std::make_shared<Dictionary>(Private{}, std::move(application));
    std::weak_ptr<Dictionary> weak = record;
    record->settings_token_ = zq_settings::subscribe([weak](zq_settings::SettingId code) {
        if (const std::shared_ptr<Dictionary> self = weak.lock()) self->on_settings_changed(code);
    });
    return record;
}

Dictionary::Dictionary(Private, xaml::DictionaryPtr application) : application_(std::move(application)) {}

Dictionary::~Dictionary() {
    if (const std::optional<std::uint64_t> token = std::exchange(settings_token_, std::nullopt))
        zq_settings::unsubscribe(*token);
}

void Dictionary::on_settings_changed(zq_settings::SettingId code) {
    const bool language = code == zq_settings::SettingId::Language;
    if (!language && code != zq_settings::SettingId::Theme) return;
    const auto [language_now, theme_now] =
        zq_settings::with([](const zq_settings::Settings& s) { return std::pair(s.language, s.theme); });
    // This code's setting was taken with the other one's.
    bool& taken_early = language ? language_taken_early_ : theme_taken_early_;
    if (std::exchange(taken_early, false) && (language ? language_now : theme_now) == (language ? language_read_ : theme_read_))
        return;
    // The store takes an update's settings before it tells their codes: the
    // other setting differing from what was read last means that its code
    // comes next, in this update. Both are taken now, with one refresh.
    const std::optional<std::string>& other_read = language ? theme_read_ : language_read_;
    if (other_read && (language ? theme_now : language_now) != *other_read) {
        load_language_and_theme();
        (language ? theme_taken_early_ : language_taken_early_) = true;
        return;
    }
    if (language) load_language();
    else apply_theme();
}

void Dictionary::load_language_and_theme() {
    {
        ++refresh_holds_;
        const struct Release {
            int& holds;
            ~Release() { --holds; }
        } release{refresh_holds_};
        load_language();
        apply_theme();
    }
    refresh();
}

void Dictionary::load_language_file(std::string_view name) {
    const std::optional<std::string> path = find_dictionary_file(name, languages_folder, base_language, folders());
    if (!path) return;
    for (const DictionaryPtr& loaded : languages_)
        if (loaded->source() && same_path(*loaded->source(), *path)) return;
    if (std::optional<DictionaryPtr> loaded = load_again(*path, reusable_)) {
        languages_.push_back(std::move(*loaded));
        patch_.reset();
    }
}

void Dictionary::load_language() {
    const std::string language = zq_settings::with([](const zq_settings::Settings& s) { return s.language; });
    language_read_ = language;
    language_taken_early_ = false;
    reusable_ = std::exchange(languages_, {});
    std::optional<DictionaryPtr> patch = std::exchange(patch_, std::nullopt);
    load_language_file(base_language);
    if (language != system_language_name) {
        load_language_file(language);
    } else {
        const SystemLanguage system = system_language(locale_readers_);
        logging::log(logging::info, fmt::format("Loading system language (if available): {}, {}",
                                                system.parent.NativeName, system.culture.NativeName));
        load_language_file(system.parent.NativeName);
        load_language_file(system.culture.NativeName);
    }
    // The same dictionaries again (embedded ones cannot change): the lists
    // completed for them stand.
    if (languages_ == reusable_) patch_ = std::move(patch);
    reusable_.clear();
    merge();
}

void Dictionary::apply_theme() {
    const std::string theme = zq_settings::with([](const zq_settings::Settings& s) { return s.theme; });
    theme_read_ = theme;
    theme_taken_early_ = false;
    const Folders places = folders();

    // "System" is the base of every theme.
    std::vector<DictionaryPtr> themes;
    if (const std::optional<std::string> path = find_dictionary_file(base_theme, themes_folder, base_theme, places))
        if (std::optional<DictionaryPtr> loaded = load_again(*path, theme_files_)) themes.push_back(std::move(*loaded));

    if (theme != base_theme) {
        const std::optional<std::string> path = find_dictionary_file(theme, themes_folder, base_theme, places);
        std::optional<DictionaryPtr> chosen = path ? load_again(*path, theme_files_) : std::nullopt;
        if (chosen) {
            themes.push_back(std::move(*chosen));
        } else {
            const std::string fallback = applied_theme_.value_or(std::string(base_theme));
            logging::log(logging::error, fmt::format("Theme {} could not be loaded; using {}", theme, fallback));
            // A file of the user's that is there but does not load (being
            // edited, on a drive that is slow to wake) may load next time:
            // the user's choice stays in the settings.
            const bool users_file = path && !assets::get(*path);
            if (users_file)
                logging::log(logging::info,
                             fmt::format("Dictionary: Keeping the theme setting {}; its file could not be read", theme));
            if (fallback != theme) {
                if (!users_file) dispatcher::post([fallback] { save_fallback_theme(fallback); });
                if (applied_theme_) return;
            }
        }
    }

    // The "System" themes draw their controls in the system's caption font;
    // the others name their own. (A theme that did not load left the font
    // on screen too.)
    const ResourceKey font_key = ResourceKey::from_name(global_font_key);
    const std::optional<xaml::Value> font_before = ResourceDictionary::added_value(application_, font_key);
    if (std::string_view(theme).starts_with(base_theme)) {
        if (std::optional<xaml::Value> font = statics::resolve_static("SystemFonts.CaptionFontFamily"))
            ResourceDictionary::insert(application_, font_key, std::move(*font));
    } else {
        ResourceDictionary::remove_value(application_, font_key);
    }
    const std::optional<xaml::Value> font_after = ResourceDictionary::added_value(application_, font_key);
    if (font_before.has_value() != font_after.has_value() ||
        (font_before && !xaml::Value::equals(*font_before, *font_after)))
        unrefreshed_.add(font_key);
    // Links in the system's link colour, or a system colour that reads on
    // the dialog's face where that one does not.
    const ResourceKey link_key = ResourceKey::from_name(link_colour::resource_key);
    const std::optional<xaml::Value> link_before = ResourceDictionary::added_value(application_, link_key);
    const auto system = [](std::string_view name) { return statics::system_color_index(name).value_or(xaml::Color{}); };
    ResourceDictionary::insert(
        application_, link_key,
        xaml::Value::brush(xaml::Brush::solid(
            link_colour::pick(system("HotTrack"), system("Highlight"), system("ControlText"), system("Control")))));
    const std::optional<xaml::Value> link_after = ResourceDictionary::added_value(application_, link_key);
    if (!link_before || !xaml::Value::equals(*link_before, *link_after)) unrefreshed_.add(link_key);
    // The system's values are read again: references to them follow.
    unrefreshed_.add_static_names();

    applied_theme_ = theme;
    theme_files_ = std::move(themes);
    merge();
}

std::optional<DictionaryPtr> Dictionary::load_again(const std::string& path, const std::vector<DictionaryPtr>& loaded) {
    // A file the executable carries cannot have changed: its dictionary is
    // taken again (the merge empties its built values). Files on disk are
    // read afresh.
    if (assets::get(path))
        for (const DictionaryPtr& dictionary : loaded)
            if (dictionary->source() && same_path(*dictionary->source(), path)) return dictionary;
    return load_dictionary(path);
}

void Dictionary::merge() {
    ++merges_;
    std::vector<DictionaryPtr> merged = languages_;
    // The completed lists depend on the languages alone: a change of theme
    // keeps them.
    if (!patch_) patch_ = patch_short_lists(languages_);
    if (*patch_) merged.push_back(*patch_);
    merged.insert(merged.end(), theme_files_.begin(), theme_files_.end());
    unrefreshed_.add(ResourceDictionary::replace_merged(application_, std::move(merged)));
    refresh();
}

void Dictionary::refresh() {
    if (refresh_holds_ > 0 || unrefreshed_.empty()) return;
    const xaml::ResourceChange change = std::exchange(unrefreshed_, {});
    ++refreshes_;
    // Every open view takes the new texts and look.
    std::vector<xaml::ElementPtr> roots;
    tree::for_each_root([&roots](const xaml::ElementPtr& root) { roots.push_back(root); });
    const auto may_differ = [&change](const ResourceKey& key) { return change.may_differ(key); };
    for (const xaml::ElementPtr& root : roots) xaml::Element::refresh_resource_references(root, may_differ);
}

// ---- files ----

bool is_plain_file_name(std::string_view name) {
    return name != "." && name != ".." && !name.empty() && paths::is_plain_file_name(fmt::format("{}.xaml", name));
}

std::optional<std::string> find_dictionary_file(std::string_view name, std::string_view folder,
                                                 std::string_view fallback_name) {
    return find_dictionary_file(name, folder, fallback_name, Folders::of_process());
}

std::optional<std::string> find_dictionary_file(std::string_view name, std::string_view folder,
                                                 std::string_view fallback_name, const Folders& folders) {
    assets::ensure_installed();
    if (!is_plain_file_name(name)) return std::nullopt;
    const std::string file_name = fmt::format("{}.xaml", name);
    if (name == fallback_name) return paths::join(paths::join(folders.executable, folder), file_name);
    for (const std::string* base : {&folders.executable, &folders.data}) {
        if (base->empty()) continue;
        std::string candidate = paths::join(paths::join(*base, folder), file_name);
        if (paths::is_device_path(candidate)) continue;
        if (assets::get(candidate) || is_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<xaml::DictionaryPtr> load_dictionary(const std::string& path) {
    const std::string& exe_folder = assets::ensure_installed();
    tlx::Result<DictionaryPtr> loaded = resources::load_dictionary(path, exe_folder);
    if (!loaded) {
        logging::log(logging::error, fmt::format("Error loading dictionaries: {}", loaded.error().message));
        return std::nullopt;
    }
    if (logging::enabled(logging::debug))
        for (const xaml::Diagnostic& d : ResourceDictionary::collect_diagnostics(*loaded))
            logging::log(logging::debug, fmt::format("Dictionary {}: {}", path, d.display()));
    return std::move(*loaded);
}

void save_fallback_theme(const std::string& name) {
    zq_settings::SettingsEdit edit(zq_settings::get());
    edit.set_theme(name);
    zq_settings::update(std::move(edit));
}

}  // namespace dictionary
