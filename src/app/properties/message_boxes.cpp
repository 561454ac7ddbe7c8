// The properties window's message boxes.

#include "app/properties/message_boxes.h"

#include <windows.h>

#include "app/clock/clock_text.h"
#include "app/presentation/message_box.h"
#include "xaml/styling/composite_format.h"
#include "xaml/styling/resources.h"

namespace properties_window {

// Both the dictionary's text and the fallback go through unescape_newlines, so "\n" written as
// backslash-n becomes a line break either way.
std::string localized_text(std::string_view key, std::string_view fallback) {
    const std::optional<std::string> text = resources::find_string(key);
    return tray_clock::unescape_newlines(text ? std::string_view(*text) : fallback);
}

std::string with_argument(std::string_view text, std::string_view argument) {
    // The argument is the one composite argument, index 0; a text with no "{0}" comes back without
    // it.
    return binding::format_composite(text, {xaml::Value::string(argument)});
}

int message_box(HWND owner, std::string_view text, std::uint32_t flags) {
    // Every box gets the window's caption from the dictionary key "tallowin_properties".
    return message_box::show(owner, text, localized_text("tallowin_properties", "Tallowix Properties"), flags);
}

void show_warning(HWND owner, std::string_view key, std::string_view fallback, std::string_view argument) {
    // With MB_ICONWARNING alone the box has an OK button only, and its result is not used.
    message_box(owner, with_argument(localized_text(key, fallback), argument), MB_ICONWARNING);
}

bool confirm_portable_switch(HWND owner, bool wanted, std::string_view folder) {
    const std::string text =
        wanted ? localized_text("portable_confirm_on",
                                "Tallowix will copy its settings to:\n{0}\nand keep everything there. Tallowix "
                                "restarts. Continue?")
               : localized_text("portable_confirm_off",
                                "Tallowix will copy its settings back to:\n{0}\nand keep everything there again. "
                                "Tallowix restarts. Continue?");
    // A box that could not be shown returns 0, which counts as No.
    return message_box(owner, with_argument(text, folder), MB_ICONQUESTION | MB_YESNO) == IDYES;
}

}  // namespace properties_window
