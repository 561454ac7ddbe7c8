// The popups' installation into the host windows and the change
// reactions.

#include "xaml/popup/hooks.h"

#include "xaml/popup/context_menu.h"
#include "xaml/popup/popup_element.h"
#include "xaml/popup/popup_window.h"
#include "xaml/popup/tooltip.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/change_reactions.h"
#include "xaml/window/hooks.h"

namespace popup {

namespace {

bool has_context_menu_markup(const xaml::ElementPtr& element) {
    return xaml::Element::attachment<xaml::ContextMenuMarkup>(element) != nullptr;
}

// The keyboard flag is set only for the length of the open call, so code run during the open can
// tell it from a mouse opening. It is reset right after.
void open_context_menu_from_host(const xaml::ElementPtr& owner, const xaml::ElementPtr& menu, bool from_keyboard) {
    if (from_keyboard) set_keyboard_opening(true);
    open_context_menu(owner, menu);
    if (from_keyboard) set_keyboard_opening(false);
}

}  // namespace

// Reads the current hooks and writes them back with only the popup entries replaced, so entries
// set by others stay.
void install() {
    host::Hooks h = host::hooks();
    h.tooltip_mouse_move = &tooltip::on_mouse_move;
    h.close_tooltips = &tooltip::cancel;
    h.has_context_menu_markup = &has_context_menu_markup;
    h.context_menu_of = &context_menu_of;
    h.is_open_context_menu = &is_open_context_menu;
    h.open_context_menu = &open_context_menu_from_host;
    h.place_following_popups = &place_following_popups;
    host::set_hooks(h);

    reactions::Hooks r = reactions::hooks();
    r.open_popup = &open_popup;
    r.close_popup = &close_popup;
    reactions::set_hooks(r);
}

}  // namespace popup
