// Menu items: the highlight, submenus and their delay, keys and access keys,
// invoking items.

#include "xaml/popup/menu.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/popup_internal.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/access_keys.h"
#include "xaml/window/hooks.h"
#include "xaml/window/presentation.h"
#include "xaml/window/routed_events.h"

namespace popup {

using detail::Kind;
using xaml::Element;
using xaml::PropertyIds;
using xaml::Value;

namespace {

using xaml::ids;

bool is_true(const ElementPtr& element, xaml::PropertyId property) {
    return Element::get_value(element, property).is_true();
}

// The system's menu show delay in milliseconds, at least 1.
std::uint32_t menu_show_delay() {
    // 400 ms is used when the setting cannot be read. A setting of 0 becomes 1, so the delay is
    // always positive.
    DWORD delay = 400;
    if (!SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &delay, 0)) delay = 400;
    return std::max<DWORD>(delay, 1);
}

void submenu_timer_fired(const PopupWindowWeak& weak) {
    const PopupWindowPtr popup = weak.lock();
    if (!popup) return;
    // The one-shot timer is gone already; its owner just forgets it.
    popup->submenu_timer.take("a popup's submenu timer");
    // Opens the submenu of the item highlighted now, which may not be the one highlighted when the
    // timer started.
    open_submenu(popup);
}

// Restarts the submenu delay.
void restart_submenu_timer(const PopupWindowPtr& popup) {
    // The new timer replaces the one the popup held, so only the latest highlight's delay is kept.
    popup->submenu_timer.set(Timer::start(menu_show_delay(), [weak = PopupWindowWeak(popup)] {
                                 submenu_timer_fired(weak);
                             }),
                             "a popup's submenu timer");
}

void stop_submenu_timer(const PopupWindowPtr& popup) { popup->submenu_timer.take("a popup's submenu timer"); }

PopupWindowPtr open_submenu_of(const PopupWindowPtr& popup) { return popup->submenu.get("a popup's submenu"); }

// The item when it has an enabled submenu.
bool has_submenu(const ElementPtr& item) {
    // A null item, a disabled item or one without items counts as having no submenu.
    return item && is_true(item, ids().items_control_has_items) && is_true(item, ids().ui_element_is_enabled);
}

// A submenu is placed against the MenuItem that opened it.
bool is_submenu(const PopupWindowPtr& popup) {
    // Lets Escape and Left tell a submenu from the context menu itself.
    const ElementPtr target = popup->placement_target();
    return target && detail::is(target, Kind::MenuItem);
}

void bring_into_view(const ElementPtr& item) {
    if (const auto bring = host::hooks().bring_into_view) bring(item);
}

// The Popup of an item that holds its submenu.
ElementPtr submenu_popup_of(const ElementPtr& item) {
    // A template part named PART_Popup is preferred; otherwise the first Popup descendant is used.
    if (ElementPtr named = Element::lookup_name(item, "PART_Popup")) return named;
    return Element::find_descendant(item, [](const ElementPtr& e) { return detail::is(e, Kind::Popup); });
}

// Letters and digits of every script; a surrogate is neither.
bool is_letter_or_digit(char16_t ch) {
    // ASCII is tested directly and other units by GetStringTypeW. A lone surrogate half cannot be
    // classified, so it is neither.
    if (ch < 0x80) return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (ch >= 0xD800 && ch <= 0xDFFF) return false;
    const wchar_t unit = static_cast<wchar_t>(ch);
    WORD type = 0;
    if (!GetStringTypeW(CT_CTYPE1, &unit, 1, &type)) return false;
    return (type & (C1_ALPHA | C1_DIGIT)) != 0;
}

std::optional<char32_t> access_key_of_content(const ElementPtr& element) {
    for (const ElementPtr& child : Element::children(element)) {
        // Popups are skipped, so a submenu's access keys do not count as the item's own. The
        // search is depth first, and the first AccessText with a key wins.
        if (detail::is(child, Kind::Popup)) continue;
        if (detail::is(child, Kind::AccessText))
            if (const std::string* text = Element::get_value(child, ids().access_text_text).as_string())
                if (const auto key = access_key_of_text(*text)) return key;
        if (const auto key = access_key_of_content(child)) return key;
    }
    return std::nullopt;
}

std::optional<std::size_t> index_of_item(const std::vector<ElementPtr>& items, const ElementPtr& item) {
    if (!item) return std::nullopt;
    const auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end()) return std::nullopt;
    return static_cast<std::size_t>(it - items.begin());
}

bool handle_access_key(const PopupWindowPtr& popup, std::uint16_t virtual_key,
                       const std::vector<ElementPtr>& items) {
    // The key is mapped to its character; a key with no letter or digit returns false and is left
    // to others.
    const auto ch = static_cast<char16_t>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_CHAR) & 0xFFFF);
    if (!is_letter_or_digit(ch)) return false;
    const char32_t key = focus::access_key_lower(ch);
    // Keys are compared after access_key_lower, so 'F' and 'f' match the same item.
    std::vector<ElementPtr> matches;
    for (const ElementPtr& item : items) {
        const auto own = access_key_of(item);
        if (own && focus::access_key_lower(*own) == key) matches.push_back(item);
    }
    // One match is highlighted and acted on: its submenu opens, else the item is invoked on the
    // next turn. Several matches cycle. With three items on 'a' and the second highlighted, the
    // next press gives (1+1)%3 = 2, the third, then (2+1)%3 = 0, the first.
    if (matches.size() == 1) {
        PopupWindow::set_highlight(popup, matches.front());
        if (!enter_submenu(popup)) post_invoke_menu_item(popup, matches.front());
    } else if (matches.size() > 1) {
        const auto current = index_of_item(matches, popup->highlighted());
        const ElementPtr& next = matches[current ? (*current + 1) % matches.size() : 0];
        PopupWindow::set_highlight(popup, next);
        bring_into_view(next);
    }
    // True for any letter or digit, even with no match, so the key is consumed while a menu is
    // open.
    return true;
}

void collect_items(const ElementPtr& element, std::vector<ElementPtr>& items) {
    for (const ElementPtr& child : Element::children(element)) {
        // A submenu's items sit inside the Popup of their item.
        if (detail::is(child, Kind::Popup)) continue;
        // 0 is the Visible member. Hidden, collapsed and disabled items are not reached by the
        // arrow or access keys.
        constexpr std::uint8_t visible = 0;
        if (detail::is(child, Kind::MenuItem) &&
            Element::get_value(child, ids().ui_element_visibility).enum_member(xaml::EnumType::Visibility) ==
                visible &&
            is_true(child, ids().ui_element_is_enabled))
            items.push_back(child);
        // The walk continues below every child, MenuItems included, and stops only at Popups.
        collect_items(child, items);
    }
}

}  // namespace

ElementPtr menu_item_of(const PopupWindowPtr& popup, const ElementPtr& element) {
    const ElementPtr& content = popup->content();
    // Only elements in this popup's own visual tree count. The walk stops at the content,
    // returning the nearest MenuItem ancestor.
    if (!element || Element::visual_root(element) != content) return nullptr;
    for (ElementPtr e = element; e && e != content; e = Element::parent(e))
        if (detail::is(e, Kind::MenuItem)) return e;
    return nullptr;
}

void schedule_submenu(const PopupWindowWeak& weak, const xaml::EventArgs& args) {
    const PopupWindowPtr popup = weak.lock();
    if (!popup || !args.source) return;
    // Events from a submenu route on into this menu; the visual root tells whether the pointer is
    // over this menu's own content.
    if (Element::visual_root(args.source) == popup->content()) {
        const ElementPtr item = menu_item_of(popup, args.source);
        if (item) {
            // Moving within the highlighted item does not restart the delay.
            if (item == popup->highlighted()) return;
            PopupWindow::set_highlight(popup, item);
            restart_submenu_timer(popup);
        } else if (!open_submenu_of(popup)) {
            PopupWindow::set_highlight(popup, nullptr);
        }
        return;
    }
    // Over one of this menu's submenus, whose events route on into this
    // menu: the item that owns it stays highlighted and no other opens.
    const PopupWindowPtr sub = open_submenu_of(popup);
    if (!sub) return;
    if (const ElementPtr owner_item = sub->placement_target()) {
        stop_submenu_timer(popup);
        PopupWindow::set_highlight(popup, owner_item);
    }
}

void on_menu_mouse_leave(const PopupWindowWeak& weak) {
    const PopupWindowPtr popup = weak.lock();
    // While a submenu is open, leaving keeps its owning item highlighted.
    if (popup && !open_submenu_of(popup)) PopupWindow::set_highlight(popup, nullptr);
}

void on_menu_left_button_up(const PopupWindowWeak& weak, xaml::EventArgs& args) {
    const PopupWindowPtr popup = weak.lock();
    if (!popup) return;
    // The invoke is posted, so the release finishes routing before menus close; marking it handled
    // stops it there.
    post_invoke_menu_item(popup, args.source);
    args.handled = true;
}

void open_submenu(const PopupWindowPtr& popup) {
    ElementPtr candidate = popup->highlighted();
    // A highlighted item with no enabled submenu closes any open submenu and opens none.
    if (!has_submenu(candidate)) candidate = nullptr;
    if (const PopupWindowPtr sub = open_submenu_of(popup)) {
        const ElementPtr opened_for = sub->placement_target();
        // This item's submenu is already open: nothing changes.
        if (opened_for && opened_for == candidate) return;
    }
    if (const PopupWindowPtr old = popup->submenu.take("a popup's submenu")) close_submenu(old);
    if (!candidate) return;

    const ElementPtr part = submenu_popup_of(candidate);
    if (!part) return;
    const ElementPtr content = detail::popup_content(part);
    if (!content) return;
    // The Popup's content is taken from its parent, so the new window can hold it.
    detail::take_from_parent(content);

    OpenRequest request;
    request.content = content;
    request.placement_target = candidate;
    request.kind = PopupKind::Menu;
    // Submenus open to the right of their item's screen rectangle, with the Popup part's offsets.
    request.mode = mode::right;
    request.horizontal_offset = detail::number(part, ids().popup_horizontal_offset).value_or(0);
    request.vertical_offset = detail::number(part, ids().popup_vertical_offset).value_or(0);
    request.placement_rect = host::element_screen_rect(candidate);
    request.anchor = part;
    auto opened = PopupWindow::open(request);
    if (!opened) return;
    const PopupWindowPtr sub = *opened;
    attach_menu_handlers(sub);
    Element::set_value(candidate, ids().menu_item_is_submenu_open, xaml::layer::current, Value::boolean(true));
    Element::raise_event(candidate, "SubmenuOpened");
    // The submenu joins the thread's list, so keys reach it and close_context_menus closes it. The
    // parent links to it for closing one level.
    detail::state().context_menus.borrow_mut("the open context menus")->push_back(sub);
    popup->submenu.set(sub, "a popup's submenu");
}

void close_submenu(const PopupWindowPtr& sub) {
    if (const ElementPtr item = sub->placement_target(); item && detail::is(item, Kind::MenuItem)) {
        Element::clear_value(item, ids().menu_item_is_submenu_open, xaml::layer::current);
        Element::raise_event(item, "SubmenuClosed");
    }
    // Inner submenus close before this window does.
    if (const PopupWindowPtr inner = sub->submenu.take("a popup's submenu")) close_submenu(inner);
    PopupWindow::close(sub);
    std::vector<PopupWindowPtr> released;
    {
        auto menus = detail::state().context_menus.borrow_mut("the open context menus");
        // stable_partition keeps the other menus in opening order. The removed entries are held in
        // released until the function ends, outside the borrow.
        const auto kept = std::stable_partition(menus->begin(), menus->end(),
                                                [&](const PopupWindowPtr& p) { return p != sub; });
        released.assign(std::make_move_iterator(kept), std::make_move_iterator(menus->end()));
        menus->erase(kept, menus->end());
    }
    // Any menu still linked to the closed submenu forgets it, so open_submenu_of returns none.
    for (const PopupWindowPtr& menu : detail::context_menus()) {
        auto link = menu->submenu.borrow_mut("a popup's submenu");
        if (*link == sub) link->reset();
    }
}

bool enter_submenu(const PopupWindowPtr& popup) {
    const ElementPtr item = popup->highlighted();
    if (!has_submenu(item)) return false;
    stop_submenu_timer(popup);
    open_submenu(popup);
    // The new submenu starts at its first item.
    if (const PopupWindowPtr sub = open_submenu_of(popup)) {
        const ElementPtr opened_for = sub->placement_target();
        const ElementPtr first = sub->highlighted();
        // Down with no highlight selects the first item.
        if (opened_for == item && !first) handle_menu_key(sub, VK_DOWN);
    }
    return true;
}

std::vector<ElementPtr> collect_menu_items(const PopupWindowPtr& popup) {
    std::vector<ElementPtr> items;
    collect_items(popup->content(), items);
    return items;
}

bool handle_menu_key(const PopupWindowPtr& popup, std::uint16_t virtual_key) {
    std::uint16_t key = virtual_key;
    // Left and Right swap in right-to-left content.
    if (detail::right_to_left(popup->content())) {
        if (key == VK_LEFT)
            key = VK_RIGHT;
        else if (key == VK_RIGHT)
            key = VK_LEFT;
    }
    const std::vector<ElementPtr> items = collect_menu_items(popup);
    switch (key) {
    case VK_ESCAPE:
    case VK_LEFT:
        // Escape or Left in a submenu closes only that submenu. Escape in the context menu closes
        // every menu; Left there is consumed and does nothing.
        if (is_submenu(popup))
            close_submenu(popup);
        else if (key == VK_ESCAPE)
            close_context_menus();
        return true;
    case VK_UP:
    case VK_DOWN: {
        if (items.empty()) return true;
        const std::size_t n = items.size();
        const auto current = index_of_item(items, popup->highlighted());
        // With no highlight, Down picks the first item and Up the last. Otherwise it wraps: with 4
        // items, Up from index 0 gives (0+4-1)%4 = 3.
        std::size_t next = key == VK_DOWN ? 0 : n - 1;
        if (current) next = key == VK_DOWN ? (*current + 1) % n : (*current + n - 1) % n;
        PopupWindow::set_highlight(popup, items[next]);
        bring_into_view(items[next]);
        return true;
    }
    case VK_RIGHT:
        enter_submenu(popup);
        return true;
    case VK_RETURN:
        // Enter opens the highlighted item's submenu, else invokes the item on the next turn.
        if (enter_submenu(popup)) return true;
        if (const ElementPtr item = popup->highlighted()) post_invoke_menu_item(popup, item);
        return true;
    default: return handle_access_key(popup, key, items);
    }
}

void invoke_menu_item(const PopupWindowPtr& popup, const ElementPtr& element) {
    const ElementPtr item = menu_item_of(popup, element);
    // Checked again at invoke time, since the item may have been disabled after the post.
    if (!item || !is_true(item, ids().ui_element_is_enabled)) return;
    // An item with items opens its submenu instead of being clicked.
    if (is_true(item, ids().items_control_has_items)) {
        PopupWindow::set_highlight(popup, item);
        stop_submenu_timer(popup);
        open_submenu(popup);
        return;
    }
    if (is_true(item, ids().menu_item_is_checkable)) {
        const bool checked = !is_true(item, ids().menu_item_is_checked);
        // The check state flips through a current value, and Checked or Unchecked is raised before
        // the menus close.
        Element::set_current_value(item, ids().menu_item_is_checked, Value::boolean(checked));
        Element::raise_event(item, checked ? "Checked" : "Unchecked");
    }
    // Menus close before Click bubbles, unless StaysOpenOnClick is set.
    if (!is_true(item, ids().menu_item_stays_open_on_click)) close_context_menus();
    xaml::EventArgs click;
    click.name = xaml::make_text("Click");
    click.source = item;
    host::bubble(click);
}

void post_invoke_menu_item(const PopupWindowPtr& popup, const ElementPtr& element) {
    // The popup is captured strongly, so it stays alive until the posted invoke runs.
    dispatcher::post([popup, element] { invoke_menu_item(popup, element); });
}

std::optional<char32_t> access_key_of_text(std::string_view text) {
    const std::optional<char32_t> key = focus::access_key_of(text);
    // The parser's invalid code point becomes no key.
    if (key == tlx::invalid_code_point) return std::nullopt;
    return key;
}

std::optional<char32_t> access_key_of(const ElementPtr& item) {
    // A string Header decides the key, even when it has none; otherwise the content is searched
    // for AccessText.
    if (const std::string* header = Element::get_value(item, ids().headered_items_control_header).as_string())
        return access_key_of_text(*header);
    return access_key_of_content(item);
}

}  // namespace popup
