// The language dictionaries the executable carries: their file names, that
// each loads through the engine without a diagnostic, that every translation
// matches English key for key, and that every key the sources name is in
// English.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/paths.h"
#include "base/text.h"
#include "support/temp_dir.h"
#include "xaml/styling/asset_store.h"
#include "xaml/styling/resources.h"
#include "xaml/types/enums.h"
#include "xaml/types/value.h"
#include "xaml/window/access_keys.h"

namespace {

using xaml::Value;
using xaml::ValueKind;
using Texts = std::vector<std::string>;

// The file names (without ".xaml") of the embedded languages: the native
// display names of their cultures, which the "System" language relies on.
const Texts kLanguageNames = {
    "Cymraeg", "Deutsch", "English (United Kingdom)", "English", "Indonesia", "Lëtzebuergesch", "Malti", "Melayu",
    "Nederlands", "Norsk (bokmål)", "Suomi", "Tiếng Việt", "Türkçe", "català", "dansk", "español", "euskara",
    "français", "hrvatski", "italiano", "latviešu", "lietuvių", "magyar", "polski", "português", "română",
    "slovenčina", "slovenščina", "srpski", "svenska", "íslenska", "čeština", "ελληνικά", "Македонски",
    "беларуская", "български", "русский", "српски", "українська", "עברית", "العربية", "فارسی", "ไทย",
    "中文(简体)", "中文(繁體)", "日本語", "한국어",
};

// The languages written from right to left.
const std::set<std::string> kRightToLeft = {"עברית", "العربية", "فارسی"};

// The names above are compared byte for byte with the names the build
// stores, which are UTF-8: so must the literals of this file be.
static_assert(std::string_view("ë") == "\xC3\xAB" && std::string_view("한") == "\xED\x95\x9C");

// ---- loading one language ----

// A language dictionary as the engine loads it: every key with its built
// value, and what went wrong on the way.
struct Language {
    // Goes into the messages of item_texts and repeated_access_keys, so a test that loads "Keys"
    // sees lines that begin with "Keys: ".
    std::string name;
    // An ordered map, so differences and all_texts walk the keys in sorted order, and reports come
    // out alphabetically by key.
    std::map<std::string, Value> values;
    Texts problems;  // the load error, diagnostics, keys that are not texts or appear twice
};

// Loads the file through the engine, then takes every entry in file order: non-text keys and
// repeated keys become problems, and the rest are looked up one by one to build their values; the
// diagnostics are collected at the end. A file that fails to load gives a Language with no values
// and exactly one problem.
Language load_language(std::string name, const std::string& path) {
    Language language{std::move(name), {}, {}};
    auto loaded = resources::load_dictionary(path);
    // On a load failure, such as a missing file or malformed markup, the error message is the only
    // problem; the tests expect it to start with the file's path and ": ".
    if (!loaded) {
        language.problems.push_back(loaded.error().message);
        return language;
    }
    const xaml::DictionaryPtr& dictionary = *loaded;
    const xaml::ApplicationResolver resolver;
    for (const xaml::ResourceDictionary::Entry& entry : dictionary->entries()) {
        // A key that is not a text, such as a type key, cannot be compared by name with English,
        // so it is reported through its display form and skipped.
        if (entry.key.kind != xaml::ResourceKey::Kind::String) {
            language.problems.push_back(fmt::format("the key {} is not a text", entry.key.display()));
            continue;
        }
        const std::string key(entry.key.name());
        // The first entry of a repeated key is kept and each later one is reported: two entries
        // keyed "twice" give "twice appears twice" once, and the value "first" stays.
        if (language.values.contains(key)) {
            language.problems.push_back(fmt::format("{} appears twice", key));
            continue;
        }
        // When find yields nothing, the key is still recorded with a default Value, so differences
        // reports a kind mismatch for it rather than a missing key.
        auto value = xaml::ResourceDictionary::find(dictionary, entry.key, resolver);
        language.values.emplace(key, value ? std::move(*value) : Value());
    }
    // Building the values above adds the problems of the entries.
    for (const xaml::Diagnostic& d : xaml::ResourceDictionary::collect_diagnostics(dictionary))
        language.problems.push_back(d.display());
    // Problems are therefore in this order: key problems in entry order, then the engine's
    // diagnostics.
    return language;
}

// Every path built here starts from the folder ensure_installed returns; each call goes through it
// again rather than caching the string.
const std::string& exe_folder() { return assets::ensure_installed(); }

// Joins with a backslash because the folder is a Windows path: "Malti" gives
// <folder>\Languages\Malti.xaml.
std::string language_path(std::string_view name) {
    return paths::join(exe_folder(), fmt::format("Languages\\{}.xaml", name));
}

// The names of the embedded language files, without ".xaml".
Texts embedded_languages() {
    Texts names;
    // The folder is listed through the asset store, so the names are those of the installed files.
    for (const std::string& file : assets::list_folder(paths::join(exe_folder(), "Languages"))) {
        // A file without the ".xaml" suffix counts as a test failure, and its name is still
        // shortened by five characters.
        EXPECT_TRUE(file.ends_with(".xaml")) << file;
        names.push_back(file.substr(0, file.size() - std::string_view(".xaml").size()));
    }
    return names;
}

const Language& english() {
    // A function-local static: English is loaded on the first call and shared by every later test,
    // so the many tests that compare against it parse the file only once.
    static const Language loaded = load_language("English", language_path("English"));
    return loaded;
}

// ---- comparing a translation with English ----

// What a translation must keep of a text: its placeholders ("{0}", also with
// an alignment or format), its access-key markers ("_x", or "&x" in the texts
// that Win32 menus take as they are; "__" and "&&" are plain characters, an
// "&" before a blank is a plain ampersand) and its line breaks, the two
// characters backslash and n.
struct Markers {
    // A multiset keeps repeats and ignores order: "{1} before {0}, {0} twice" yields {0} {0} {1},
    // and a translation may reorder placeholders ("{1} von {0}") and still match.
    std::multiset<std::string> placeholders;
    int access_keys = 0;
    int line_breaks = 0;

    // The defaulted equality compares the placeholder multiset and both counts, so any difference
    // in any one of them is a mismatch.
    bool operator==(const Markers&) const = default;
    // Placeholders are listed in the multiset's sorted order, separated by single blanks; the
    // tests compare against this exact wording.
    std::string describe() const {
        std::string list;
        for (const std::string& p : placeholders) list += (list.empty() ? "" : " ") + p;
        return fmt::format("placeholders [{}], {} access keys, {} line breaks", list, access_keys, line_breaks);
    }
};

Markers markers_of(std::string_view text) {
    // A single left-to-right scan in which each branch that consumes two characters advances i
    // once itself.
    Markers m;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Past the end, next is '\0', so the last character behaves as if nothing follows it: a
        // trailing "_" still counts and a trailing "&" does not.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // "{{" and "}}" are literal braces: both characters are skipped, so "{{0}}" gives no
        // placeholder.
        if ((c == '{' || c == '}') && next == c) {
            ++i;  // an escaped brace
        } else if (c == '{') {
            // Only the digits right after the brace form the placeholder's index.
            std::size_t end = i + 1;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
            // The closing brace may come after an alignment or format, which is dropped: "{0,5}"
            // and "{1:N2}" are recorded as "{0}" and "{1}".
            const std::size_t close = text.find('}', end);
            // At least one digit and a closing brace are needed; "{x}" has no digit and "{0" no
            // closing brace, so neither counts, and the scan resumes after the "{".
            if (end > i + 1 && close != std::string_view::npos) {
                // The doubled braces in the format string are literal, so the recorded text is the
                // index in single braces, e.g. "{12}".
                m.placeholders.insert(fmt::format("{{{}}}", text.substr(i + 1, end - i - 1)));
                // The loop's ++i then moves past the closing brace.
                i = close;
            }
        } else if (c == '_' || c == '&') {
            // A doubled "__" or "&&" is one plain character and is skipped whole, as in "a__b" and
            // "A&&B".
            if (next == c) ++i;
            else if (c == '_' || (next != ' ' && next != '\0')) ++m.access_keys;
        } else if (c == '\\' && next == 'n') {
            ++m.line_breaks;
            // Skipping the n keeps "\\n\\n" at two breaks.
            ++i;
        }
    }
    return m;
}

// where is the key, or "key[i]" for an item of a list, and starts every line this adds to
// problems.
void compare_text(const std::string& where, const std::string& english_text, const Value& translated,
                  Texts& problems) {
    // A null pointer means the translated value is not a text; its kind is named and nothing else
    // is compared.
    const std::string* text = translated.as_string();
    if (!text) {
        problems.push_back(fmt::format("{}: a {} where English has a text", where, kind_name(translated.kind())));
        return;
    }
    // Empty is reported only when English has text; the marker comparison still runs, so an
    // emptied text whose English has markers gives two lines.
    if (text->empty() && !english_text.empty()) problems.push_back(fmt::format("{}: empty", where));
    const Markers want = markers_of(english_text);
    const Markers have = markers_of(*text);
    if (have != want)
        problems.push_back(fmt::format("{}: {} where English has {}", where, have.describe(), want.describe()));
}

// Everything in which a translation departs from English, one line each.
Texts differences(const Language& english, const Language& translation) {
    // Problems come in two passes: first every key English lacks, in the translation's key order,
    // then, in English's key order, the missing keys, kind mismatches and text or list mismatches.
    // This is why "unknown key unknown" heads the expected list in the test.
    Texts problems;
    for (const auto& [key, value] : translation.values)
        if (!english.values.contains(key)) problems.push_back(fmt::format("unknown key {}", key));
    for (const auto& [key, want] : english.values) {
        const auto found = translation.values.find(key);
        if (found == translation.values.end()) {
            problems.push_back(fmt::format("missing key {}", key));
            continue;
        }
        const Value& have = found->second;
        // Values of equal kind that are neither texts nor lists, such as flow_direction, are not
        // compared further.
        if (have.kind() != want.kind()) {
            problems.push_back(fmt::format("{}: a {} where English has a {}", key, kind_name(have.kind()),
                                           kind_name(want.kind())));
        } else if (const std::string* text = want.as_string()) {
            compare_text(key, *text, have, problems);
        } else if (const xaml::ValueList* items = want.as_array()) {
            const xaml::ValueList& translated = *have.as_array();
            // A length mismatch is one line; the items both lists share are still compared, so
            // English A B C against A B gives only "short_values: 2 items where English has 3".
            if (translated.size() != items->size())
                problems.push_back(
                    fmt::format("{}: {} items where English has {}", key, translated.size(), items->size()));
            // Items of the English list that are not texts are skipped; the rest are compared
            // under names like "item_values[1]".
            for (std::size_t i = 0; i < std::min(items->size(), translated.size()); ++i)
                if (const std::string* text = (*items)[i].as_string())
                    compare_text(fmt::format("{}[{}]", key, i), *text, translated[i], problems);
        }
    }
    return problems;
}

// "flow_direction" is RightToLeft exactly for the languages written so.
Texts flow_direction_problems(const Language& language, bool right_to_left) {
    // Returns at most one line: the first of missing key, wrong kind or wrong direction that
    // applies.
    const auto found = language.values.find("flow_direction");
    if (found == language.values.end()) return {"no flow_direction"};
    const Value& value = found->second;
    // Empty when the value is not a FlowDirection member: a text reading "RightToLeft" fails here,
    // not at the comparison.
    const auto member = value.enum_member(xaml::EnumType::FlowDirection);
    if (!member) return {fmt::format("flow_direction is a {}, not a FlowDirection", kind_name(value.kind()))};
    constexpr std::string_view names[] = {"LeftToRight", "RightToLeft"};
    // Member 1 stands for RightToLeft and 0 for LeftToRight, the order of names above.
    const std::uint8_t want = right_to_left ? 1 : 0;
    // Any member other than 1 is named as LeftToRight in the message.
    if (*member != want) return {fmt::format("flow_direction is {}, not {}", names[*member == 1 ? 1 : 0], names[want])};
    return {};
}

// ---- keys named in the sources ----

// The lookups by which code names a language key in its first argument:
// the engine's lookups of a text or resource by name, and the program's
// helpers that read a dictionary text with a built-in fallback. A new
// helper that takes a key belongs here.
constexpr std::string_view kKeyLookups[] = {
    "find_string", "find_resource", "ResourceKey::from_name", "localized", "localized_text",
    "show_warning", "text_with_number",
};

// Language keys are written in lower case with underscores; theme resources
// and a view's own resources have capitals.
bool is_language_key(std::string_view key) {
    // The first character must be a lower-case letter, so empty keys, "TaskLabel",
    // "GlobalFontFamily" and "{x:Static" are refused.
    if (key.empty() || key[0] < 'a' || key[0] > 'z') return false;
    // Every character must be lower case, a digit or an underscore: "boolToVisibilityConverter" is
    // refused for its capital V.
    return std::all_of(key.begin(), key.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Used to tell a lookup name from the tail of a longer identifier: the "_" before "find_string" in
// "my_find_string" refuses the match.
bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Line breaks count as blanks too, so a lookup whose argument is on the next line is still found.
std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    return at;
}

// The language keys that a source file (C++ or XAML) names: the text literal
// that is the first argument of a lookup, and the key of a DynamicResource or
// StaticResource reference in markup (in a view or in markup held by code).
std::set<std::string> keys_named_in(std::string_view source) {
    // A plain text scan with no parsing: comments and strings are read like code, and only keys
    // passing is_language_key are kept.
    std::set<std::string> keys;
    auto add = [&](std::string_view key) {
        if (is_language_key(key)) keys.emplace(key);
    };
    for (const std::string_view call : kKeyLookups) {
        // The search restarts one past each match; "localized" matches inside "localized_text",
        // but the "_" after it is no "(", so only the "localized_text" entry takes that call.
        for (std::size_t at = source.find(call); at != std::string_view::npos; at = source.find(call, at + 1)) {
            if (at > 0 && is_identifier_char(source[at - 1])) continue;
            std::size_t i = skip_blanks(source, at + call.size());
            // Only a call counts: the name must be followed, after blanks, by "(", and then by a
            // quote.
            if (i >= source.size() || source[i] != '(') continue;
            i = skip_blanks(source, i + 1);
            // A key held in a variable or built with fmt::format starts with no quote, so it is
            // not read.
            if (i >= source.size() || source[i] != '"') continue;
            const std::size_t end = source.find('"', i + 1);
            // The key ends at the next quote; without one nothing is added.
            if (end != std::string_view::npos) add(source.substr(i + 1, end - i - 1));
        }
    }
    // Each markup reference is read whether it stands in a view or in markup text that code holds.
    for (const std::string_view extension : {"{DynamicResource", "{StaticResource"}) {
        for (std::size_t at = source.find(extension); at != std::string_view::npos;
             at = source.find(extension, at + 1)) {
            std::size_t i = skip_blanks(source, at + extension.size());
            // The optional "ResourceKey=" form names the same key, as in "{StaticResource
            // ResourceKey=..._title}".
            if (source.substr(i).starts_with("ResourceKey=")) i += std::string_view("ResourceKey=").size();
            std::size_t end = i;
            while (end < source.size() && source[end] != '}' && source[end] != ',' && source[end] != ' ') ++end;
            // At the end of the source this gives an empty key, which is refused as well.
            add(source.substr(i, end - i));
        }
    }
    return keys;
}

// The Windows path of a folder of the source tree (Wine maps Z: to /).
std::filesystem::path source_folder(std::string_view relative) {
    // The path goes through a wide string so that std::filesystem receives it as UTF-16 and
    // non-ASCII folder names survive.
    return std::filesystem::path(tlx::to_wide(std::string("Z:") + TALLOWIX_SOURCE_DIR + "/" + std::string(relative)));
}

// Every C++ and XAML file under src/, by its path relative to src/.
std::map<std::string, std::string> source_files() {
    // Keys are relative paths with forward slashes (generic form), so the test can look up
    // "app/main.cpp" directly.
    std::map<std::string, std::string> files;
    const std::filesystem::path root = source_folder("src");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // The extension is lower-cased first, so ".CPP" or ".XAML" files are scanned too.
        const std::string extension = tlx::ascii_lower(tlx::to_utf8(entry.path().extension().wstring()));
        // Folders and every other extension are skipped; only the four source kinds are read.
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".inc" &&
                                         extension != ".xaml"))
            continue;
        files[tlx::to_utf8(entry.path().lexically_relative(root).generic_wstring())] =
            tests::read_file(tlx::to_utf8(entry.path().wstring()));
    }
    return files;
}

// ---- the checks themselves, on small dictionaries ----

std::string language_file_text(std::string_view body) {
    return fmt::format("\xEF\xBB\xBF<ResourceDictionary"
                       " xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\""
                       " xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\""
                       " xmlns:s=\"clr-namespace:System;assembly=mscorlib\">\n{}\n</ResourceDictionary>",
                       body);
}

// Writes small dictionaries into a temporary folder and loads them exactly as the embedded
// languages are loaded.
class LanguageCheck : public ::testing::Test {
protected:
    // A failed write is an expectation failure, not an abort; the load then reports its own error
    // as the only problem.
    Language load(std::string_view name, std::string_view body) {
        const std::string path = dir.file(fmt::format("{}.xaml", name));
        EXPECT_TRUE(tests::write_file(path, language_file_text(body)));
        return load_language(std::string(name), path);
    }

    // A folder per test, so files of the same name in different tests do not meet.
    tests::TempDir dir;
};

TEST(LanguageMarkers, CountPlaceholdersAccessKeysAndLineBreaks) {
    struct Case {
        std::string_view text;
        std::string described;
    } cases[] = {
        {"Plain text.", "placeholders [], 0 access keys, 0 line breaks"},
        {"Mi_nimize", "placeholders [], 1 access keys, 0 line breaks"},
        {"Desktop _{0}", "placeholders [{0}], 1 access keys, 0 line breaks"},
        {"{0}-{1} of {2}", "placeholders [{0} {1} {2}], 0 access keys, 0 line breaks"},
        {"{1} before {0}, {0} twice", "placeholders [{0} {0} {1}], 0 access keys, 0 line breaks"},
        {"{0,5} and {1:N2}", "placeholders [{0} {1}], 0 access keys, 0 line breaks"},
        {"{{0}} is no placeholder", "placeholders [], 0 access keys, 0 line breaks"},
        {"{x} and { and {0", "placeholders [], 0 access keys, 0 line breaks"},
        {"a__b has no access key", "placeholders [], 0 access keys, 0 line breaks"},
        {"&Open Folder", "placeholders [], 1 access keys, 0 line breaks"},
        {"Network & Internet, A&&B", "placeholders [], 0 access keys, 0 line breaks"},
        {"at the end_", "placeholders [], 1 access keys, 0 line breaks"},
        {"{0}\\nline\\n\\nmore", "placeholders [{0}], 0 access keys, 3 line breaks"},
        {"%LOCALAPPDATA%\\Tallowin is no line break", "placeholders [], 0 access keys, 0 line breaks"},
        {"打开(_O)", "placeholders [], 1 access keys, 0 line breaks"},
    };
    // Comparing the described form checks the counts and the sorted placeholder list in one
    // string.
    for (const Case& c : cases) EXPECT_EQ(markers_of(c.text).describe(), c.described) << c.text;
}

TEST_F(LanguageCheck, LoadingReportsEveryProblemOfAFile) {
    // Each entry holds one kind of problem: a repeated key, a text without a key, an unconvertible
    // direction, and one good entry.
    const Language loaded = load("Faulty", R"(
    <s:String x:Key="twice">first</s:String>
    <s:String x:Key="twice">second</s:String>
    <s:String>no key</s:String>
    <FlowDirection x:Key="flow_direction">Sideways</FlowDirection>
    <s:String x:Key="fine">fine</s:String>)");
    // The repeated key comes first because it is found while walking the entries; the two
    // diagnostics follow with file and line.
    EXPECT_EQ(loaded.problems,
              (Texts{"twice appears twice",
                     dir.file("Faulty.xaml") + ":5: System.String in a resource dictionary needs an x:Key",
                     dir.file("Faulty.xaml") + ":6: cannot convert \"Sideways\" to FlowDirection"}));
    // The problems do not stop the loading: the good entry is still built.
    EXPECT_EQ(loaded.values.at("fine").display(), "fine");

    // Markup that does not close properly fails the whole load, giving one problem that starts
    // with the path.
    const Language broken = load("Broken", "<s:String x:Key=\"a\">unclosed</s:Strin>");
    ASSERT_EQ(broken.problems.size(), 1u);
    EXPECT_TRUE(broken.problems[0].starts_with(dir.file("Broken.xaml") + ": ")) << broken.problems[0];

    // Never written, so loading fails on the absent file.
    const Language missing = load_language("Missing", dir.file("Missing.xaml"));
    ASSERT_EQ(missing.problems.size(), 1u);
    EXPECT_TRUE(missing.problems[0].starts_with(dir.file("Missing.xaml") + ": ")) << missing.problems[0];
}

TEST_F(LanguageCheck, ATranslationDepartingFromEnglishIsReportedKeyByKey) {
    const Language english = load("English", R"(
    <FlowDirection x:Key="flow_direction">LeftToRight</FlowDirection>
    <s:String x:Key="kept">_Open {0}</s:String>
    <s:String x:Key="missing">Missing</s:String>
    <s:String x:Key="placeholder">{0} of {1}</s:String>
    <s:String x:Key="access_key">Mi_nimize</s:String>
    <s:String x:Key="line_break">First:\n{0}</s:String>
    <s:String x:Key="emptied">Text</s:String>
    <s:String x:Key="kind">Text</s:String>
    <x:Array x:Key="short_values" Type="s:String">
        <s:String>A</s:String><s:String>B</s:String><s:String>C</s:String>
    </x:Array>
    <x:Array x:Key="item_values" Type="s:String"><s:String>_A</s:String><s:String>{0} B</s:String></x:Array>)");
    // English must load clean so that every line below comes from the translations alone.
    ASSERT_EQ(english.problems, Texts{});
    // Every translation here moves things English has (placeholder order, access-key place, "(_N)"
    // form, list item order) without changing their counts, so differences finds nothing.
    const Language faithful = load("Faithful", R"(
    <FlowDirection x:Key="flow_direction">LeftToRight</FlowDirection>
    <s:String x:Key="kept">{0} _öffnen</s:String>
    <s:String x:Key="missing">Fehlt</s:String>
    <s:String x:Key="placeholder">{1} von {0}</s:String>
    <s:String x:Key="access_key">Minimieren (_N)</s:String>
    <s:String x:Key="line_break">Zuerst:\n{0}</s:String>
    <s:String x:Key="emptied">Text</s:String>
    <s:String x:Key="kind">Text</s:String>
    <x:Array x:Key="short_values" Type="s:String">
        <s:String>A</s:String><s:String>B</s:String><s:String>C</s:String>
    </x:Array>
    <x:Array x:Key="item_values" Type="s:String"><s:String>_A</s:String><s:String>B {0}</s:String></x:Array>)");
    // flow_direction is compared only by kind, so equal directions also add nothing.
    EXPECT_EQ(differences(english, faithful), Texts{});

    // One departure per key, of each kind differences knows: missing key, lost access key, changed
    // placeholders, lost line break, empty text, changed kind, short list, changed items and an
    // unknown key.
    const Language faulty = load("Faulty", R"(
    <FlowDirection x:Key="flow_direction">LeftToRight</FlowDirection>
    <s:String x:Key="kept">{0} _öffnen</s:String>
    <s:String x:Key="placeholder">{0} von {2}</s:String>
    <s:String x:Key="access_key">Minimieren</s:String>
    <s:String x:Key="line_break">Zuerst: {0}</s:String>
    <s:String x:Key="emptied"></s:String>
    <x:Array x:Key="kind" Type="s:String"><s:String>Text</s:String></x:Array>
    <x:Array x:Key="short_values" Type="s:String"><s:String>A</s:String><s:String>B</s:String></x:Array>
    <x:Array x:Key="item_values" Type="s:String"><s:String>A</s:String><s:String>{1} B</s:String></x:Array>
    <s:String x:Key="unknown">Unbekannt</s:String>)");
    // The faulty file is well-formed; its faults are only those against English.
    ASSERT_EQ(faulty.problems, Texts{});
    // Order: the unknown key from the first pass, then English keys alphabetically. "kept" does
    // not appear because "{0} _öffnen" keeps one placeholder and one access key.
    EXPECT_EQ(differences(english, faulty),
              (Texts{"unknown key unknown",
                     "access_key: placeholders [], 0 access keys, 0 line breaks where English has placeholders [], "
                     "1 access keys, 0 line breaks",
                     "emptied: empty",
                     "item_values[0]: placeholders [], 0 access keys, 0 line breaks where English has placeholders "
                     "[], 1 access keys, 0 line breaks",
                     "item_values[1]: placeholders [{1}], 0 access keys, 0 line breaks where English has "
                     "placeholders [{0}], 0 access keys, 0 line breaks",
                     "kind: a Array where English has a String",
                     "line_break: placeholders [{0}], 0 access keys, 0 line breaks where English has placeholders "
                     "[{0}], 0 access keys, 1 line breaks",
                     "missing key missing",
                     "placeholder: placeholders [{0} {2}], 0 access keys, 0 line breaks where English has "
                     "placeholders [{0} {1}], 0 access keys, 0 line breaks",
                     "short_values: 2 items where English has 3"}));
}

TEST_F(LanguageCheck, FlowDirectionMustMatchTheWritingDirection) {
    const Language left = load("Left", R"(<FlowDirection x:Key="flow_direction">LeftToRight</FlowDirection>)");
    const Language right = load("Right", R"(<FlowDirection x:Key="flow_direction">RightToLeft</FlowDirection>)");
    // The right words in a text rather than a FlowDirection element.
    const Language text = load("Text", R"(<s:String x:Key="flow_direction">RightToLeft</s:String>)");
    // A file without the key at all.
    const Language none = load("None", R"(<s:String x:Key="other">x</s:String>)");
    EXPECT_EQ(flow_direction_problems(left, false), Texts{});
    EXPECT_EQ(flow_direction_problems(right, true), Texts{});
    EXPECT_EQ(flow_direction_problems(left, true), Texts{"flow_direction is LeftToRight, not RightToLeft"});
    EXPECT_EQ(flow_direction_problems(right, false), Texts{"flow_direction is RightToLeft, not LeftToRight"});
    // A text is no direction the views can use.
    EXPECT_EQ(flow_direction_problems(text, true), Texts{"flow_direction is a String, not a FlowDirection"});
    EXPECT_EQ(flow_direction_problems(none, false), Texts{"no flow_direction"});
}

TEST(LanguageKeyScan, FindsTheKeysThatCodeAndMarkupName) {
    struct Case {
        std::string_view source;
        std::set<std::string> keys;
    } cases[] = {
        {R"(auto t = resources::find_string("recent_items");)", {"recent_items"}},
        {R"(find_string ( "a_b" ) ; find_string("c"))", {"a_b", "c"}},
        {R"(system_icons::localized("volume_tip", "{0}: {1}%", name, v))", {"volume_tip"}},
        {R"(properties_window::localized_text("tallowin_properties", "Tallowix Properties"))",
         {"tallowin_properties"}},
        {R"(show_warning("reset_failed", "Nothing was reset", error))", {"reset_failed"}},
        {R"(search_window::text_with_number("search_windows_desktop", d + 1))", {"search_windows_desktop"}},
        {R"(find_application_resource(xaml::ResourceKey::from_name("flow_direction")))", {"flow_direction"}},
        {R"(resources::find_resource("start_text"))", {"start_text"}},
        // Markup, in a view or in a text held by code.
        {R"(<MenuItem Header="{DynamicResource set_time}" Style="{DynamicResource TaskLabel}"/>)", {"set_time"}},
        {R"(<Window Title="{StaticResource ResourceKey=tallowin_title}"/>)", {"tallowin_title"}},
        {R"(ItemsSource="{DynamicResource location_values}")", {"location_values"}},
        // Theme and local resources, system keys, names that are not the
        // argument of a lookup, computed keys.
        {R"(Style="{DynamicResource ToolbarButton}" Fill="{DynamicResource {x:Static SystemColors.ControlBrushKey}}")",
         {}},
        {R"(Converter="{StaticResource boolToVisibilityConverter}")", {}},
        {R"(ResourceKey::from_name("GlobalFontFamily"); setting_id_from_name("edge"))", {}},
        {R"(my_find_string("x"); find_string(key); find_string(fmt::format("tip_{}", name)))", {}},
        {R"(const char* key = "exit_tallowin";)", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_named_in(c.source), c.keys) << c.source;
}

// ---- the embedded languages ----

TEST(LanguageFiles, AreNamedAfterTheFortySevenCulturesInUtf8) {
    // The table must have 47 names, and 47 distinct ones, so no name is repeated.
    ASSERT_EQ(kLanguageNames.size(), 47u);
    EXPECT_EQ(std::set<std::string>(kLanguageNames.begin(), kLanguageNames.end()).size(), 47u);
    // The byte form of a name with a non-ASCII letter, together with the static_assert above, ties
    // the table to UTF-8.
    EXPECT_EQ(kLanguageNames[5], "L\xC3\xABtzebuergesch");
    EXPECT_EQ(kLanguageNames[42], "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2");  // Thai
    // Every embedded file of the folder has one of the names, stored in
    // UTF-8 as the table above writes it.
    Texts stored;
    // Reads the embedded table itself, so names are checked as stored, before any conversion by
    // the folder listing.
    for (const assets::EmbeddedFile& file : assets::embedded_table())
        if (file.name.starts_with("Languages/")) stored.emplace_back(file.name);
    ASSERT_FALSE(stored.empty());
    for (const std::string& name : stored) {
        EXPECT_TRUE(tlx::is_valid_utf8(name)) << name;
        // 10 is the length of "Languages/" and 5 of ".xaml": "Languages/Malti.xaml" (20 bytes)
        // gives substr(10, 5), "Malti".
        const std::string language = name.substr(10, name.size() - 10 - 5);
        // Rebuilding the name confirms it really ended in ".xaml".
        EXPECT_EQ("Languages/" + language + ".xaml", name);
        EXPECT_NE(std::find(kLanguageNames.begin(), kLanguageNames.end(), language), kLanguageNames.end())
            << name << " is not a language of the program";
    }
    // The installed folder must show as many files as the table stores.
    EXPECT_EQ(embedded_languages().size(), stored.size());
}

TEST(LanguageFiles, EveryLanguageIsEmbedded) {
    const Texts present = embedded_languages();
    // Collecting the absent names shows all of them in one failure.
    Texts missing;
    for (const std::string& name : kLanguageNames)
        if (std::find(present.begin(), present.end(), name) == present.end()) missing.push_back(name);
    EXPECT_EQ(missing, Texts{});
}

TEST(LanguageFiles, EnglishLoadsWithoutDiagnosticsAndHoldsOnlyTextsAndLists) {
    const Language& e = english();
    EXPECT_EQ(e.problems, Texts{});
    // Guards against a near-empty English file that would make the comparisons below pass
    // trivially.
    ASSERT_GT(e.values.size(), 200u);
    // English must be left to right.
    EXPECT_EQ(flow_direction_problems(e, false), Texts{});
    for (const auto& [key, value] : e.values) {
        SCOPED_TRACE(key);
        // Checked by the line above, and not a text.
        if (key == "flow_direction") continue;
        // The only key allowed a value other than a text or a list.
        if (key == "start_text_xp_font_family") {
            EXPECT_EQ(value.kind(), ValueKind::FontFamily);
        } else if (const xaml::ValueList* items = value.as_array()) {
            // Lists must be named "_values", hold at least two items, and hold texts only.
            EXPECT_TRUE(key.ends_with("_values"));
            EXPECT_GE(items->size(), 2u);
            for (const Value& item : *items) EXPECT_EQ(item.kind(), ValueKind::String);
        } else {
            // An ASSERT ends the whole test at the first value of another kind, not just this key.
            ASSERT_EQ(value.kind(), ValueKind::String);
            EXPECT_FALSE(value.as_string()->empty());
        }
    }
}

TEST(LanguageFiles, EveryTranslationLoadsAndMatchesEnglish) {
    // The reference must be clean, or every translation would inherit its faults.
    ASSERT_EQ(english().problems, Texts{});
    const Texts present = embedded_languages();
    // A multi-word name among those listed shows that the listing really found the language files.
    ASSERT_TRUE(std::find(present.begin(), present.end(), "English (United Kingdom)") != present.end());
    for (const std::string& name : present) {
        // English is the reference and is not compared with itself.
        if (name == "English") continue;
        SCOPED_TRACE(name);
        // Each translation is loaded fresh; only English is cached.
        const Language translation = load_language(name, language_path(name));
        EXPECT_EQ(translation.problems, Texts{});
        EXPECT_EQ(differences(english(), translation), Texts{});
        // The expected direction comes from kRightToLeft, by the language's name.
        EXPECT_EQ(flow_direction_problems(translation, kRightToLeft.contains(name)), Texts{});
    }
}

TEST(LanguageFiles, EveryKeyNamedInTheSourcesIsInEnglish) {
    // Every source file is read into memory before scanning.
    const auto files = source_files();
    // The scan reads the tree itself, not an empty folder.
    ASSERT_TRUE(files.contains("app/main.cpp"));
    ASSERT_TRUE(files.contains("xaml/styling/resources.h"));
    // A key found in any file must be in English; the message names the file that names it.
    for (const auto& [file, text] : files)
        for (const std::string& key : keys_named_in(text))
            EXPECT_TRUE(english().values.contains(key)) << file << " names the key " << key << ", which English lacks";
}

// ---- access keys ----

// The texts a user sees together, which Alt and a key must tell apart: the
// items of one menu (the taskbar's menus, a task button's menu for one window
// and for a group, the submenus, the tray and system icon menus, the menus of
// the show-desktop, input-language, IME, desktop switcher and folder toolbar
// buttons) and the texts of one window or page (the notification properties,
// the window search, each page of the properties window with its tabs and
// bottom bar). "a|b" is one item that shows one of the two texts; "k#1-9" is
// the text of k with {0} filled in by 1, 2, ... 9, one item each (the desktop
// submenus). The group window menu lists window titles only.
struct Together {
    // Names the group in every line repeated_access_keys reports.
    std::string_view name;
    std::vector<std::string_view> frame;  // shown with every page: the tabs and the bottom bar
    // Each entry is a key, a "a|b" pair of alternatives, or a "k#1-9" numbered key.
    std::vector<std::string_view> items;
};

// Shared by the four properties pages, so each page's texts are checked against the tabs and the
// bottom bar shown with it.
const std::vector<std::string_view> kPropertiesFrame = {
    "taskbar_tab", "task_buttons_tab", "notification_area", "advanced_tab",
    "reset_to_defaults", "find_setting", "find_setting_none", "ok_dialog",
};

// A key may appear in several groups, as "toolbars" and "task_manager" do; it is checked against
// the other texts of each group separately.
const std::vector<Together> kShownTogether = {
    {"taskbar menu", {},
     {"toolbars", "task_manager", "search_windows_menu", "update_available_original", "show_icons_only_menu",
      "lock_taskbar_menu", "tray_properties", "restart_tallowin", "exit_tallowin"}},
    {"notification area menu", {},
     {"toolbars", "set_time", "copy_date_time", "customize_notifications_menu", "task_manager",
      "show_icons_only_menu", "lock_taskbar_menu", "tray_properties", "exit_tallowin"}},
    {"toolbars submenu", {}, {"quick_launch", "toolbar_desktop", "toolbar_links", "new_toolbar"}},
    {"task button menu, one window", {},
     {"recent_items", "restore", "move", "size", "minimize", "maximize", "end_task", "close", "show_as_icon_only",
      "pin_to_quick_launch|unpin_from_quick_launch", "move_to_desktop", "always_open_on"}},
    {"task button menu, a group", {},
     {"recent_items", "cascade", "horiz_tile", "vert_tile", "minimize_group", "close_group", "show_as_icon_only",
      "pin_to_quick_launch|unpin_from_quick_launch", "move_to_desktop", "always_open_on"}},
    {"move to desktop submenu", {}, {"desktop_menu_item#1-9"}},
    {"always open on submenu", {}, {"any_desktop", "desktop_menu_item#1-9"}},
    {"tray icon menu", {}, {"always_show", "hide_when_inactive", "always_hide", "customize_notifications_menu"}},
    {"volume icon menu", {}, {"open_volume_mixer", "open_sound_settings", "sounds"}},
    {"network icon menu", {}, {"open_network_settings", "network_connections"}},
    {"power icon menu", {}, {"power_options", "battery_settings"}},
    {"show-desktop menu", {}, {"show_desktop|show_desktop_95", "peek_at_desktop", "tray_properties"}},
    {"input-language menu", {}, {"language_preferences"}},
    {"Japanese IME menu", {},
     {"ime_input_full_shape_hiragana", "ime_input_full_shape_katakana", "ime_input_full_shape_alphanumeric",
      "ime_input_katakana", "ime_input_alphanumeric", "ime_input_direct", "ime_open_pad",
      "ime_open_add_word_dictionary", "ime_open_dictionary_tool", "ime_open_properties", "ime_input_key",
      "ime_conversion"}},
    {"IME input method submenu", {}, {"ime_input_key_roma", "ime_input_key_kana"}},
    {"IME conversion submenu", {}, {"ime_conversion_general", "ime_conversion_none"}},
    {"desktop switcher menu", {}, {"gather_windows"}},
    {"folder toolbar menu", {}, {"folder_toolbar_empty", "open_folder"}},
    {"notification properties window", {},
     {"customize_notifications_info", "customize_notifications_instruction", "name_heading", "behavior_heading",
      "invert_heading", "hide_when_inactive", "always_hide", "always_show", "remove", "ok_dialog"}},
    {"window search", {},
     {"search_windows_title", "search_windows_none", "search_windows_range", "search_windows_closed",
      "search_windows_switch_failed"}},
    {"properties, Taskbar page", kPropertiesFrame,
     {"taskbar_appearance", "theme_text", "location_text", "rowcount_text", "taskbar_width", "allow_font_smoothing",
      "allow_blur_behind", "allow_alternate_maximized_appearance", "taskbar_scale", "taskbar_scale_1x",
      "taskbar_scale_2x", "taskbar_scale_current", "behavior_heading", "lock_taskbar", "enable_auto_hide",
      "auto_hide_transparent", "show_exit_menu_item"}},
    {"properties, Buttons page", kPropertiesFrame,
     {"task_buttons_heading", "task_grouping", "show_task_icons_only", "show_badges", "show_window_previews",
      "slide_taskbar_buttons", "show_end_task_button", "mouse_keyboard_heading", "middle_mouse_task_action",
      "task_wheel_action", "win_num_hotkeys_action", "search_windows_hotkey", "quick_launch_heading",
      "show_quick_launch", "select_location"}},
    {"properties, Notification Area page", kPropertiesFrame,
     {"general_heading", "show_input_language", "collapse_tray_icons", "customize", "invert_grayscale_colors",
      "clock_heading", "show_clock", "show_clock_seconds", "add_show_desktop_button", "clock_click_action",
      "clock_time_zones", "override_clock_format", "clock_format_help", "override_ampm_designators", "am_designator",
      "pm_designator", "clock_format_warning"}},
    {"properties, Advanced page", kPropertiesFrame,
     {"tallowin_heading", "autostart", "check_for_updates", "portable_mode", "language_text", "general_heading",
      "use_software_rendering", "allow_font_smoothing_menu", "debug_logging", "save_crash_reports",
      "virtual_desktops_heading", "enable_virtual_desktops", "desktop_count", "remember_desktop_layout",
      "multiple_displays", "show_multi_mon", "show_start_button_multi_mon", "show_tasks_on", "profiles_heading",
      "profile_delete", "profile_load", "profile_save_as", "profile_save", "version", "visit_website",
      "open_custom_themes_folder"}},
};

// The access key of a text: the character after its "_" marker, or, in the
// texts that Win32 menus take as they are, after its "&" ("&&" and "& " are
// plain ampersands).
std::optional<char32_t> text_access_key(std::string_view text) {
    // The engine's reading of a "_" marker is tried first; only when it finds none is "&" scanned
    // for.
    if (const auto key = focus::access_key_of(text)) return key;
    // The loop stops before the last character, so a trailing "&" never yields a key.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            // "&&" is a plain ampersand and both characters are skipped.
            ++i;
        } else if (text[i + 1] != ' ') {
            std::size_t at = i + 1;
            // The character is decoded from UTF-8, so a key may be any letter, e.g. a Cyrillic
            // one.
            return tlx::decode_utf8(text, at);
        }
    }
    return std::nullopt;
}

// The texts of one item of the table, with the language key each comes from.
std::vector<std::pair<std::string, std::string>> item_texts(const Language& language, std::string_view item,
                                                           Texts& problems) {
    // Pairs of (name, text): the name is the key, or "key n" for a numbered item.
    std::vector<std::pair<std::string, std::string>> texts;
    // Records "<language>: no text <key>" when the key is absent or not a text, and returns null
    // so the caller skips it.
    const auto add = [&](std::string_view key) -> const std::string* {
        const auto found = language.values.find(std::string(key));
        const std::string* text = found == language.values.end() ? nullptr : found->second.as_string();
        if (!text) problems.push_back(fmt::format("{}: no text {}", language.name, key));
        return text;
    };
    // The part after "#" is not read; a numbered item always gives the digits 1 to 9.
    if (const auto hash = item.find('#'); hash != std::string_view::npos) {
        const std::string_view key = item.substr(0, hash);
        if (const std::string* text = add(key)) {
            for (char n = '1'; n <= '9'; ++n) {
                std::string filled = *text;
                // Only the first "{0}" is replaced by the digit: "Desktop _{0}" becomes "Desktop
                // _1" named "item 1". A text without "{0}" gives nine equal texts.
                if (const auto at = filled.find("{0}"); at != std::string::npos) filled.replace(at, 3, 1, n);
                texts.emplace_back(fmt::format("{} {}", key, n), std::move(filled));
            }
        }
        return texts;
    }
    // Splits on "|". The loop runs while start <= size so the part after the last bar is taken:
    // "pin|unpin" gives "pin", then "unpin", then stops at start 10 > 9.
    std::size_t start = 0;
    while (start <= item.size()) {
        const std::size_t bar = std::min(item.find('|', start), item.size());
        const std::string_view key = item.substr(start, bar - start);
        if (const std::string* text = add(key)) texts.emplace_back(key, *text);
        start = bar + 1;
    }
    return texts;
}

// Every access key a language repeats among texts shown together, one line each.
Texts repeated_access_keys(const Language& language, const std::vector<Together>& table) {
    // One line per pair of texts that share an access key within a group.
    Texts problems;
    for (const Together& together : table) {
        // Frame entries come first, so a frame text is named before a page text, as in "frame and
        // first".
        std::vector<std::string_view> items = together.frame;
        items.insert(items.end(), together.items.begin(), together.items.end());
        // item is the index of the table entry a text came from, so the alternatives of one entry
        // can be told apart.
        struct Keyed {
            std::size_t item;
            std::string key;
            char32_t access_key;
        };
        // Texts without an access key are left out.
        std::vector<Keyed> keyed;
        for (std::size_t i = 0; i < items.size(); ++i)
            for (const auto& [key, text] : item_texts(language, items[i], problems))
                if (const auto access_key = text_access_key(text))
                    keyed.push_back({i, key, focus::access_key_lower(*access_key)});
        for (std::size_t a = 0; a < keyed.size(); ++a) {
            for (std::size_t b = a + 1; b < keyed.size(); ++b) {
                // Texts from the same entry never show together: the alternatives "pin|unpin" and
                // the nine texts of a numbered item are not compared with each other.
                if (keyed[a].item == keyed[b].item || keyed[a].access_key != keyed[b].access_key) continue;
                std::string character;
                // The shared character is written back as UTF-8 for the message.
                tlx::append_utf8(character, keyed[a].access_key);
                problems.push_back(fmt::format("{}: {}: {} and {} share the key {}", language.name, together.name,
                                               keyed[a].key, keyed[b].key, character));
            }
        }
    }
    return problems;
}

TEST_F(LanguageCheck, RepeatedAccessKeysAreFoundWhereTextsShowTogether) {
    // Each text carries an access key of a chosen kind: different case, a doubled underscore,
    // non-Latin letters, "&" markers (written "&amp;" in markup), a filled-in number, and one
    // frame text.
    const Language language = load("Keys", R"(
    <s:String x:Key="restore">_Restore</s:String>
    <s:String x:Key="reset">_reset</s:String>
    <s:String x:Key="pin">_Pin</s:String>
    <s:String x:Key="unpin">Un_pin</s:String>
    <s:String x:Key="underscores">__Plain P_lace</s:String>
    <s:String x:Key="plain">Plain</s:String>
    <s:String x:Key="cyrillic">_Жёлтый</s:String>
    <s:String x:Key="cyrillic_small">_жёлтый</s:String>
    <s:String x:Key="win32">&amp;Open &amp;&amp; close</s:String>
    <s:String x:Key="open">_open</s:String>
    <s:String x:Key="item">Desktop _{0}</s:String>
    <s:String x:Key="number">_1 more</s:String>
    <s:String x:Key="frame">_Frame</s:String>
    <s:String x:Key="first">_First</s:String>)");
    ASSERT_EQ(language.problems, Texts{});
    // Each group isolates one rule; "missing" names a key the file lacks.
    const std::vector<Together> table = {
        // Keys compare without case.
        {"case", {}, {"restore", "reset", "plain"}},
        // The two texts of one item never show together.
        {"alternatives", {}, {"pin|unpin", "underscores"}},
        {"alternatives against another item", {}, {"restore", "pin|unpin", "unpin"}},
        {"beyond Latin", {}, {"cyrillic", "cyrillic_small"}},
        {"Win32 texts", {}, {"win32", "open"}},
        {"filled in", {}, {"item#1-9", "number"}},
        {"frame", {"frame"}, {"first", "missing"}},
    };
    // "pin|unpin" against "unpin" gives two pairs; the missing key is reported while reading the
    // texts, before its group's pair.
    EXPECT_EQ(repeated_access_keys(language, table),
              (Texts{"Keys: case: restore and reset share the key r",
                     "Keys: alternatives against another item: pin and unpin share the key p",
                     "Keys: alternatives against another item: unpin and unpin share the key p",
                     "Keys: beyond Latin: cyrillic and cyrillic_small share the key \xD0\xB6",
                     "Keys: Win32 texts: win32 and open share the key o",
                     "Keys: filled in: item 1 and number share the key 1",
                     "Keys: no text missing",
                     "Keys: frame: frame and first share the key f"}));
}

TEST(LanguageFiles, NoAccessKeyRepeatsInAMenuOrPage) {
    // The table names only texts that English has.
    for (const Together& together : kShownTogether) {
        // Collects the "no text" lines item_texts writes for keys English lacks.
        Texts missing;
        for (const auto& items : {together.frame, together.items})
            for (const std::string_view item : items) item_texts(english(), item, missing);
        EXPECT_EQ(missing, Texts{}) << together.name;
    }
    for (const std::string& name : embedded_languages()) {
        // English is reused from the cache; the others are loaded each time.
        const Language language = name == "English" ? english() : load_language(name, language_path(name));
        EXPECT_EQ(repeated_access_keys(language, kShownTogether), Texts{});
    }
}

// ---- right-to-left texts and other scripts ----

bool is_right_to_left_letter(char32_t c) {
    // Three code point ranges, bounds inclusive, taken as right-to-left letters.
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool is_ascii_letter_or_digit(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

// Whether a key chord in Latin letters ("Win+", "Ctrl+Win+") runs straight
// into right-to-left letters (an access-key marker between them shows
// nothing). In a right-to-left text the "+" then takes the direction of the
// letters after it and the chord shows as "+Win"; a left-to-right mark
// (U+200E) after the "+" keeps it in order.
bool has_bare_chord(std::string_view text) {
    // previous holds the last decoded code point; starting at 0 means a leading "+" follows no
    // chord.
    char32_t previous = 0;
    for (std::size_t i = 0; i < text.size();) {
        // decode_utf8 advances i past the whole character.
        const char32_t c = tlx::decode_utf8(text, i);
        // A "+" after an ASCII letter or digit, with something after it, is a chord's joint; "3 +
        // x" has a blank before the "+" and does not count.
        if (c == U'+' && is_ascii_letter_or_digit(previous) && i < text.size()) {
            std::size_t at = i;
            char32_t next = tlx::decode_utf8(text, at);
            // One access-key marker between the "+" and the letter is skipped, since it shows
            // nothing.
            if (next == U'_' && at < text.size()) next = tlx::decode_utf8(text, at);
            // Only a right-to-left letter right after the "+" counts: a digit ("Win+1") or the
            // left-to-right mark keeps the chord in order.
            if (is_right_to_left_letter(next)) return true;
        }
        previous = c;
    }
    return false;
}

// Every text of a language, by key ("key[i]" for the items of a list).
std::vector<std::pair<std::string, std::string>> all_texts(const Language& language) {
    // Texts are kept as they are; items of lists get names like "key[2]", and other values are
    // skipped.
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& [key, value] : language.values) {
        if (const std::string* text = value.as_string()) texts.emplace_back(key, *text);
        if (const xaml::ValueList* items = value.as_array())
            for (std::size_t i = 0; i < items->size(); ++i)
                if (const std::string* text = (*items)[i].as_string())
                    texts.emplace_back(fmt::format("{}[{}]", key, i), *text);
    }
    return texts;
}

TEST(LanguageMarkers, ALatinChordBeforeRightToLeftLettersNeedsAMark) {
    // Each case is a text and whether it holds a bare chord.
    const std::pair<std::string_view, bool> cases[] = {
        {"\xD7\x9E\xD7\xA7\xD7\xA9\xD7\x99 Win+_\xD7\x9E\xD7\xA1\xD7\xA4\xD7\xA8:", true},      // Hebrew after "Win+_"
        {"Ctrl+Win+\xD8\xB3\xD9\x87\xD9\x85", true},                                         // Arabic after a chord
        {"Win+\xE2\x80\x8E_\xD7\x9E\xD7\xA1\xD7\xA4\xD7\xA8", false},                        // the mark keeps it
        {"Ctrl+Win+\xE2\x80\x8E\xD8\xB3\xD9\x87\xD9\x85", false},
        {"Win+1 \xD7\xA2\xD7\x93 Win+0", false},                                             // a digit follows
        {"Win+Alt+Space", false},
        {"+\xD7\x90 and 3 + \xD7\x90", false},                                               // no chord before
    };
    for (const auto& [text, bare] : cases) EXPECT_EQ(has_bare_chord(text), bare) << text;
}

TEST(LanguageFiles, RightToLeftTextsKeepLatinChordsInOrder) {
    // Guards against an empty set that would let the loop check nothing.
    ASSERT_EQ(kRightToLeft.size(), 3u);
    for (const std::string& name : kRightToLeft) {
        const Language language = load_language(name, language_path(name));
        // A language that does not load would have no texts to check, so the test stops.
        ASSERT_EQ(language.problems, Texts{}) << name;
        Texts bare;
        for (const auto& [key, text] : all_texts(language))
            if (has_bare_chord(text)) bare.push_back(fmt::format("{}: {}", key, text));
        EXPECT_EQ(bare, Texts{}) << name;
    }
}

// A language whose own name has no Latin letter is written in another script;
// its choices use Latin letters only for the names of keys and of Windows and
// its looks.
TEST(LanguageFiles, ChoicesInOtherScriptsAreTranslated) {
    // The Latin words allowed in a translated choice.
    const std::set<std::string> names = {"Aero", "Alt", "Ctrl", "Space", "W", "Win", "Windows"};
    int other_scripts = 0;
    for (const std::string& name : embedded_languages()) {
        // Any ASCII letter or digit in the language's own name skips it: "Lëtzebuergesch" is
        // skipped, "中文(简体)" is not, since "(" is neither.
        if (std::any_of(name.begin(), name.end(), [](char c) { return is_ascii_letter_or_digit(c); })) continue;
        ++other_scripts;
        const Language language = load_language(name, language_path(name));
        Texts untranslated;
        for (const auto& [key, text] : all_texts(language)) {
            // Only list items, whose keys end in "]", are the choices checked here.
            if (!key.ends_with("]")) continue;
            // ASCII letters only; bytes of multi-byte UTF-8 characters never match.
            const auto latin = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (!latin(text[i])) continue;
                std::size_t end = i;
                while (end < text.size() && latin(text[end])) ++end;
                // The whole run of Latin letters is one word: "Ctrl" in "Ctrl+W" is one word and
                // "W" another.
                const std::string word = text.substr(i, end - i);
                if (!names.contains(word)) untranslated.push_back(fmt::format("{}: {}", key, word));
                // The loop's ++i then skips the character after the word, which is not a Latin
                // letter.
                i = end;
            }
        }
        EXPECT_EQ(untranslated, Texts{}) << name;
    }
    // Fifteen names in kLanguageNames have no ASCII letter or digit; a name that changed script
    // would change this count.
    EXPECT_EQ(other_scripts, 15);
}

}  // namespace
