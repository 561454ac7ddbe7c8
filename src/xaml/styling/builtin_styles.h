#pragma once
// The engine's own look, which every element falls back to when no theme
// restyles it: two XAML dictionaries the executable carries, the built-in
// defaults (content controls, user controls, windows, items controls,
// scroll viewers, tooltips, context menus, separators and menu items) and
// the built-in control styles (the dialog controls: buttons, labels, group
// boxes, check boxes, sliders, text boxes, combo boxes, tab controls,
// scroll bars, list views and hyperlinks). Start-up parses and builds both
// once per UI thread, merges the control styles into the defaults and
// installs the result as the thread's theme dictionary, from which
// `apply::apply_theme_style` takes every element's theme style.
//
// The texts are the files of assets/Builtin, embedded by the build in a
// table of their own: they are not among the files of the executable's
// folder (`assets::get` does not know them). A text that does not parse is
// a fault of the program: a fatal internal error.

#include <span>
#include <string_view>
#include <vector>

#include "xaml/styling/asset_store.h"
#include "xaml/styling/resources.h"
#include "xaml/types/diagnostic.h"

namespace builtin_styles {

// The table of the embedded dictionary files (assets/Builtin).
std::span<const assets::EmbeddedFile> embedded_texts();

// The texts as embedded (UTF-8).
std::string_view defaults_text();
std::string_view control_styles_text();

// Parses one text (diagnostics name `source`, its file) and builds its
// dictionary; the diagnostics of both steps are appended to the list. A
// parse error ends in the fatal internal error "{name} parse: {error}".
// Resources are built when first looked up, so their diagnostics join the
// dictionary's own later.
xaml::DictionaryPtr build_text(std::string_view text, std::string_view name, std::string_view source,
                               std::vector<xaml::Diagnostic>& diagnostics);

struct Built {
    // The built-in defaults with the control styles merged into them.
    xaml::DictionaryPtr dictionary;
    std::vector<xaml::Diagnostic> diagnostics;
};

// Both texts built ("built-in defaults", "built-in control styles"). The
// converters the texts name must be registered on the calling thread
// (`binding::register_engine_converters`).
Built build();

// Registers the engine's converters, builds both texts and installs the
// result as the calling thread's theme dictionary; the diagnostics go to
// the thread's markup diagnostics list. Called once per UI thread at
// start-up, before any view is built.
void install();

}  // namespace builtin_styles
