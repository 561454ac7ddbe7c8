/*
 * Finds each built-in dictionary's text in the embedded table, parses it and builds it into a
 * resource dictionary. It then merges the control styles into the defaults and installs the result
 * as the thread's theme. build_text collects the parse and build diagnostics into one list.
 * install registers the engine's converters before building, because the texts name them, and
 * passes the diagnostics on to the thread's list afterwards.
 */
#include "xaml/styling/builtin_styles.h"

#include <fmt/format.h>

#include <utility>

#include "base/fatal.h"
#include "xaml/markup/node.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/multi_converters.h"

namespace builtin_styles {

namespace {

constexpr std::string_view defaults_file = "Builtin/Defaults.xaml";
constexpr std::string_view control_styles_file = "Builtin/ControlStyles.xaml";

// The embedded text of the file; the build embeds both, so a missing one is
// a fault of the program.
std::string_view embedded_text(std::string_view name) {
    for (const assets::EmbeddedFile& file : embedded_texts()) {
        if (file.name != name) continue;
        std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
        // A leading UTF-8 byte order mark is dropped, so the parser sees the markup from its first
        // character.
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        return text;
    }
    // Reached only when no entry of the table has the name.
    fatal::fatal_error(fmt::format("built-in dictionary {} is not embedded", name));
}

}  // namespace

std::string_view defaults_text() { return embedded_text(defaults_file); }
std::string_view control_styles_text() { return embedded_text(control_styles_file); }

xaml::DictionaryPtr build_text(std::string_view text, std::string_view name, std::string_view source,
                               std::vector<xaml::Diagnostic>& diagnostics) {
    auto parsed = node::parse_xaml(text, source);
    if (!parsed) fatal::fatal_error(fmt::format("{} parse: {}", name, parsed.error().message));
    for (xaml::Diagnostic& d : parsed->diagnostics) diagnostics.push_back(std::move(d));
    return resources::dictionary_from_node(parsed->root, diagnostics);
}

Built build() {
    Built built;
    built.dictionary = build_text(defaults_text(), "built-in defaults", defaults_file, built.diagnostics);
    xaml::DictionaryPtr controls = build_text(control_styles_text(), "built-in control styles",
                                                control_styles_file, built.diagnostics);
    // The defaults stay the dictionary that is returned and installed; the control styles join it
    // as a merged dictionary.
    xaml::ResourceDictionary::add_merged(built.dictionary, std::move(controls));
    return built;
}

void install() {
    binding::register_engine_converters();
    Built built = build();
    resources::set_theme_resources(std::move(built.dictionary));
    for (xaml::Diagnostic& d : built.diagnostics) apply::push_diagnostic(std::move(d));
}

}  // namespace builtin_styles
