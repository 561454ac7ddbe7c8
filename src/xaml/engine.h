#pragma once
// The engine put together: every area plugged into the areas below it, as
// the application's start-up does once per process and UI thread before it
// builds any view.

namespace engine {

// Plugs in styles, triggers, templates and the change reactions; bindings
// and the engine's converters; the size rules of grids, tracks and scroll
// viewers; text; images and shapes; host windows with their drags, text
// positions and keyboard focus; the controls' behaviour; popups, context
// menus, menus and tooltips; the accessibility server; then installs the
// engine's own look (the built-in default and control styles) as the
// calling thread's theme dictionary. The hooks are
// process-wide and installing them again changes nothing; the theme
// dictionary and the converters belong to the calling thread. Diagnostics
// of the built-in dictionaries go to the thread's markup diagnostics list.
void install();

}  // namespace engine
