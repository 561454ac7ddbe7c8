// The language and theme dictionaries of the application resource dictionary.

#include "app/presentation/dictionary.h"

#include <fmt/format.h>

#include <utility>

#include "base/logging.h"
#include "base/paths.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/styling/asset_store.h"
#include "xaml/tree/tree.h"
#include "xaml/types/statics.h"

namespace dictionary {

namespace {

using xaml::DictionaryPtr;
using xaml::ResourceDictionary;
using xaml::ResourceKey;

constexpr std::string_view global_font_key = "GlobalFontFamily";

// Paths compared part by part, without regard to case or separators.
bool same_path(std::string_view a, std::string_view b) { return assets::normalize_path(a) == assets::normalize_path(b); }

// Marks the record busy for the time of one rebuild.
class BusyScope {
public:
    explicit BusyScope(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
    ~BusyScope() {
        if (entered_) flag_ = false;
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& flag_;
    bool entered_;
};

// The lists (arrays) that a translation gives with fewer items than the
// first language: each completed with the first language's items from that
// count on, in a dictionary of its own; null when no list needs it.
DictionaryPtr patch_short_lists(const std::vector<DictionaryPtr>& languages) {
    if (languages.size() < 2) return nullptr;
    const DictionaryPtr& first = languages.front();
    const xaml::ApplicationResolver resolver;
    DictionaryPtr patch;
    for (const ResourceDictionary::Entry& entry : first->entries()) {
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
    if (code == zq_settings::SettingId::Language) load_language();
    else if (code == zq_settings::SettingId::Theme) apply_theme();
}

void Dictionary::load_language_file(std::string_view name) {
    const std::optional<std::string> path = find_dictionary_file(name, languages_folder, base_language);
    if (!path) return;
    for (const DictionaryPtr& loaded : languages_)
        if (loaded->source() && same_path(*loaded->source(), *path)) return;
    if (std::optional<DictionaryPtr> loaded = load_dictionary(*path)) languages_.push_back(std::move(*loaded));
}

void Dictionary::load_language() {
    languages_.clear();
    load_language_file(base_language);
    const std::string language = zq_settings::with([](const zq_settings::Settings& s) { return s.language; });
    if (language != "System") {
        load_language_file(language);
    } else {
        const SystemLanguage system = system_language(locale_readers_);
        logging::log(logging::info, fmt::format("Loading system language (if available): {}, {}",
                                                system.parent.NativeName, system.culture.NativeName));
        load_language_file(system.parent.NativeName);
        load_language_file(system.culture.NativeName);
    }
    merge();
}

void Dictionary::apply_theme() {
    const std::string theme = zq_settings::with([](const zq_settings::Settings& s) { return s.theme; });

    std::vector<DictionaryPtr> themes;
    if (const std::optional<std::string> path = find_dictionary_file(base_theme, themes_folder, base_theme))
        if (std::optional<DictionaryPtr> loaded = load_dictionary(*path)) themes.push_back(std::move(*loaded));

    if (std::string_view(theme).starts_with(base_theme)) {
        if (std::optional<xaml::Value> font = statics::resolve_static("SystemFonts.CaptionFontFamily"))
            ResourceDictionary::insert(application_, ResourceKey::from_name(global_font_key), std::move(*font));
    } else {
        ResourceDictionary::remove_value(application_, ResourceKey::from_name(global_font_key));
    }

    if (theme != base_theme) {
        std::optional<DictionaryPtr> chosen;
        if (const std::optional<std::string> path = find_dictionary_file(theme, themes_folder, base_theme))
            chosen = load_dictionary(*path);
        if (chosen) {
            themes.push_back(std::move(*chosen));
        } else {
            const std::string fallback = applied_theme_.value_or(std::string(base_theme));
            logging::log(logging::error, fmt::format("Theme {} could not be loaded; using {}", theme, fallback));
            if (fallback != theme) {
                dispatcher::post([fallback] { save_fallback_theme(fallback); });
                if (applied_theme_) return;
            }
        }
    }

    applied_theme_ = theme;
    themes_ = std::move(themes);
    merge();
}

void Dictionary::merge() {
    ResourceDictionary::clear_merged(application_);
    for (const DictionaryPtr& language : languages_) ResourceDictionary::add_merged(application_, language);
    if (DictionaryPtr patch = patch_short_lists(languages_)) ResourceDictionary::add_merged(application_, std::move(patch));
    for (const DictionaryPtr& theme : themes_) ResourceDictionary::add_merged(application_, theme);
    ResourceDictionary::clear_cache(application_);

    std::vector<xaml::ElementPtr> roots;
    tree::for_each_root([&roots](const xaml::ElementPtr& root) { roots.push_back(root); });
    for (const xaml::ElementPtr& root : roots) xaml::Element::refresh_resource_references(root);
}

std::optional<std::string> find_dictionary_file(std::string_view name, std::string_view folder,
                                                 std::string_view fallback_name) {
    const std::string& exe_folder = assets::ensure_installed();
    const std::string file_name = fmt::format("{}.xaml", name);
    if (name == fallback_name) return paths::join(paths::join(exe_folder, folder), file_name);
    for (const std::string& base : {exe_folder, paths::data_folder()}) {
        std::string candidate = paths::join(paths::join(base, folder), file_name);
        if (assets::get(candidate)) return candidate;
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
