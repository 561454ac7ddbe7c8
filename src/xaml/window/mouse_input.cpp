// Hover, capture, the pressed element, button events with the controls'
// built-in reactions, clicks, double-clicks, context menus, hyperlinks,
// moves and the wheel.

#include "xaml/window/mouse_input.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "base/text.h"
#include "xaml/text/params.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/enums.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/hooks.h"
#include "xaml/window/routed_events.h"
#include "xaml/window/window_internal.h"

namespace host {

using detail::Kind;
using xaml::Element;
using xaml::ElementPtr;
using xaml::EventArgs;
using xaml::Value;

namespace {

// ClickMode members.
constexpr std::uint8_t click_mode_press = 1;

using xaml::ids;

// Hit-tests the window's tree from its root with an identity starting transform, so `x` and `y`
// are in the root's coordinates.
ElementPtr hit(const HostWindowPtr& window, double x, double y) {
    return Element::hit_test(window->root(), x, y, xaml::Matrix::identity());
}

// Null both when no element is recorded and when the recorded one is gone.
ElementPtr live(const std::optional<xaml::ElementWeak>& link) { return link ? link->lock() : nullptr; }

// The shared borrow ends with the statement, so callers can call out afterwards without holding
// it.
ElementPtr live_capture(const HostWindowPtr& window) { return live(window->state()->capture); }

// Calls the element's handlers for `name` while the event is not handled.
void run_handlers(const ElementPtr& element, const xaml::SharedText& name, EventArgs& args) {
    // The same args pass first through the specific event and then the general one, so the name is
    // reset to the event these handlers are under. A handler that marks the args handled stops the
    // rest, and later elements too.
    for (const xaml::SharedEventHandler& handler : Element::handlers_for(element, *name)) {
        if (args.handled) return;
        args.name = name;
        (*handler)(element, args);
    }
}

// Selects the item container among its owner's containers.
void select_container(const ElementPtr& owner, const ElementPtr& item) {
    // Nothing happens without both hooks or when the item is not among the owner's containers. For
    // example, an item third in the list is selected as index 2.
    const auto containers = hooks().item_containers;
    if (!containers) return;
    const xaml::ElementList list = containers(owner);
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return;
    if (const auto select = hooks().select_index) select(owner, static_cast<std::int32_t>(it - list.begin()));
}

void set_focus(const ElementPtr& element) {
    if (const auto focus = hooks().set_focus) focus(element);
}

// The Hyperlink's "Click", then its "RequestNavigate" with the target text.
void follow_hyperlink(const ElementPtr& link) {
    // Click always bubbles. RequestNavigate follows only when the link's type has a NavigateUri
    // property holding a non-empty string.
    EventArgs clicked;
    clicked.name = xaml::make_text("Click");
    clicked.source = link;
    bubble(clicked);
    const auto member = types::find_member(link->type_id(), "NavigateUri");
    if (!member || !member->is_property()) return;
    const Value uri = Element::get_value(link, member->property);
    const std::string* text = uri.as_string();
    if (!text || text->empty()) return;
    EventArgs navigate;
    navigate.name = xaml::make_text("RequestNavigate");
    navigate.source = link;
    navigate.payload = Value::string(*text);
    bubble(navigate);
}

// The built-in reaction of an enabled element to the left button; true
// when it had one (the event is handled then).
bool left_button_action(const HostWindowPtr& window, const ElementPtr& element, bool down, const EventArgs& args) {
    // The first kind that matches decides, in this order. A `false` on release leaves the MouseUp
    // to handlers. ComboBoxItem and hyperlinks consume the press and act on the release.
    // ListBoxItem and TabItem select on the press. A button presses and captures, then clicks at
    // once when it is a RepeatButton or its ClickMode is Press; otherwise `end_left_press` decides
    // the click.
    const std::uint32_t kinds = detail::kinds_of(element->type_id());
    const auto& h = hooks();
    if (detail::has(kinds, Kind::Thumb)) {
        if (!down) return false;
        if (h.start_thumb_drag) h.start_thumb_drag(element, args.x, args.y);
        return true;
    }
    if (detail::has(kinds, Kind::TextBox)) {
        if (!down) return false;
        if (h.press_text_box) h.press_text_box(element, args.x, args.y, args.click_count, args.shift);
        return true;
    }
    if (detail::has(kinds, Kind::ComboBoxItem)) {
        // Selecting, closing the drop-down and focusing the ComboBox wait for the release.
        if (down) return true;
        const ElementPtr owner = Element::items_owner(element);
        if (owner && detail::is(owner, Kind::ComboBox)) {
            select_container(owner, element);
            Element::set_current_value(owner, ids().combo_box_is_drop_down_open, Value::boolean(false));
            set_focus(owner);
        }
        return true;
    }
    if (detail::has(kinds, Kind::ListBoxItem) || detail::has(kinds, Kind::TabItem)) {
        if (!down) return false;
        const ElementPtr owner = Element::items_owner(element);
        if (owner && detail::is(owner, Kind::Selector)) select_container(owner, element);
        return true;
    }
    if (detail::has(kinds, Kind::TextBlock) || detail::has(kinds, Kind::AccessText)) {
        const ElementPtr link = hyperlink_at(element, args.x, args.y);
        if (!link) return false;
        if (!down) follow_hyperlink(link);
        return true;
    }
    if (detail::has(kinds, Kind::ButtonBase)) {
        if (!down) return false;
        Element::set_value(element, ids().button_base_is_pressed, xaml::layer::current, Value::boolean(true));
        // This exclusive borrow ends with the statement, before `set_capture` borrows the state
        // again.
        window->state_mut()->pressed = xaml::ElementWeak(element);
        HostWindow::set_capture(window, element);
        if (detail::has(kinds, Kind::RepeatButton)) {
            click(element);
            if (h.start_repeat_button) h.start_repeat_button(element);
        } else if (Element::get_value(element, ids().button_base_click_mode).enum_member(xaml::EnumType::ClickMode) ==
                   click_mode_press) {
            click(element);
        }
        return true;
    }
    return false;
}

// The end of a left press: the drag ends, and the pressed button clicks when
// the release is over it.
void end_left_press(const HostWindowPtr& window, double x, double y) {
    // The drag ends while the capture is still recorded, because `release_capture` forgets it.
    if (const ElementPtr capture = live_capture(window))
        if (const auto end = hooks().end_thumb_drag) end(capture);
    const ElementPtr pressed = live(std::exchange(window->state_mut()->pressed, std::nullopt));
    // The capture goes before the click: a window the click shows (a menu,
    // a list) would otherwise get none of the mouse's input until the
    // click's handlers have returned, since the system sends it all to the
    // capturing window meanwhile.
    HostWindow::release_capture(window);
    if (!pressed) return;
    // The value is read before it is cleared. `handle_mouse_move` sets it false while the pointer
    // is off the button, so a release away from it does not click.
    const bool was_pressed = Element::get_value(pressed, ids().button_base_is_pressed).is_true();
    Element::clear_value(pressed, ids().button_base_is_pressed, xaml::layer::current);
    // A RepeatButton already clicked on the press, so its release only stops the repeat.
    if (detail::is(pressed, Kind::RepeatButton)) {
        if (const auto stop = hooks().stop_repeat_button) stop(pressed);
        return;
    }
    if (Element::get_value(pressed, ids().button_base_click_mode).enum_member(xaml::EnumType::ClickMode) ==
        click_mode_press)
        return;
    const ElementPtr over = hit(window, x, y);
    // The click needs the release point to hit the pressed button or something inside it.
    if (was_pressed && over && is_within(pressed, over)) click(pressed);
}

// The ContextMenu element of an owner.
ElementPtr context_menu_of(const ElementPtr& owner) {
    // The hook takes precedence; without it, the ContextMenu property's element is used.
    if (const auto find = hooks().context_menu_of) return find(owner);
    return Element::get_value(owner, ids().framework_element_context_menu).as_element();
}

void open_context_menu_at(const ElementPtr& target, double x, double y) {
    const ElementPtr owner = context_menu_owner(target);
    if (!owner) return;
    const ElementPtr menu = context_menu_of(owner);
    if (!menu) return;
    // The args describe a right-button click at the point. A handled ContextMenuOpening keeps the
    // menu closed. The last argument is `false` here and `true` in `open_context_menu_for`.
    EventArgs opening = mouse_event_args("ContextMenuOpening", target, x, y, 2, 1);
    bubble(opening);
    if (opening.handled) return;
    if (const auto open = hooks().open_context_menu) open(owner, menu, false);
}

void raise_double_click(const ElementPtr& target, double x, double y) {
    // Each Control on the route gets its own MouseDoubleClick, with itself as source and a
    // left-button click count of 2. Handling one does not stop the others.
    for (const ElementPtr& element : route_of(target)) {
        if (!detail::is(element, Kind::Control)) continue;
        EventArgs args = mouse_event_args("MouseDoubleClick", element, x, y, 0, 2);
        Element::raise_event(element, args);
    }
}

bool in_chain(const xaml::ElementList& chain, const ElementPtr& element) {
    return std::find(chain.begin(), chain.end(), element) != chain.end();
}

// The inline list of a TextBlock, AccessText or Span: its property named
// "Inlines", else the well-known TextBlock.Inlines.
const Value inlines_of(const ElementPtr& element) {
    // When the type has no property named Inlines, TextBlock.Inlines is read instead.
    const auto member = types::find_member(element->type_id(), "Inlines");
    return Element::get_value(element, member && member->is_property() ? member->property : ids().text_block_inlines);
}

void collect_links(const Value& inlines, std::uint32_t& position, const ElementPtr& link,
                   std::vector<HyperlinkRange>& ranges) {
    // Walks the inlines in order. `position` counts the UTF-16 units of all text, and `link` is
    // the innermost Hyperlink around it. Text outside a link only advances `position`. For
    // example, "ab" followed by a Hyperlink with Runs "cd" and "ef" gives one range: start 2,
    // length 4, text "cdef". Inline elements of any other kind add nothing.
    const xaml::ValueList* items = inlines.as_array();
    if (!items) return;
    const auto add = [&](std::string_view text) {
        const std::uint32_t length = text::utf16_length(text);
        if (link && length > 0) {
            // A piece that goes on where the link's last one ended joins it.
            if (!ranges.empty() && ranges.back().link == link && ranges.back().start + ranges.back().length == position) {
                ranges.back().length += length;
                ranges.back().text += text;
            } else {
                ranges.push_back({position, length, std::string(text), link});
            }
        }
        position += length;
    };
    for (const Value& item : *items) {
        if (const std::string* text = item.as_string()) {
            add(*text);
            continue;
        }
        const ElementPtr element = item.as_element();
        if (!element) continue;
        const std::uint32_t kinds = detail::kinds_of(element->type_id());
        if (detail::has(kinds, Kind::LineBreak)) {
            // A LineBreak counts as one unit.
            add("\n");
        } else if (detail::has(kinds, Kind::Run)) {
            const std::string* run = Element::get_value(element, ids().run_text).as_string();
            // A Run without string text adds zero length.
            add(run ? std::string_view(*run) : std::string_view());
        } else if (detail::has(kinds, Kind::Span)) {
            // A plain Span keeps the enclosing link, and a nested Hyperlink replaces it for its
            // own content.
            collect_links(inlines_of(element), position, detail::has(kinds, Kind::Hyperlink) ? element : link, ranges);
        }
    }
}

}  // namespace

void click(const ElementPtr& control) {
    // Nothing happens when no click hook is installed.
    if (const auto installed = hooks().click) installed(control);
}

bool is_within(const ElementPtr& a, const ElementPtr& b) {
    // True when `a` appears on the chain `xaml::Ancestors` walks from `b`.
    xaml::Ancestors chain(b);
    while (const ElementPtr e = chain.next())
        if (e == a) return true;
    return false;
}

void update_hover(const HostWindowPtr& window, const ElementPtr& element) {
    // Elements on both the old and the new chain get no events. The rest leave and enter,
    // outermost first, since the lists are walked in reverse. Links to elements that are gone are
    // dropped without MouseLeave.
    xaml::ElementList now;
    xaml::Ancestors chain(element);
    while (ElementPtr e = chain.next()) now.push_back(std::move(e));
    xaml::ElementList before;
    for (const xaml::ElementWeak& weak : window->state()->hovered)
        if (ElementPtr e = weak.lock()) before.push_back(std::move(e));

    const xaml::PropertyId over = ids().ui_element_is_mouse_over;
    const auto repeat_hover = hooks().repeat_button_hover;
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
        if (in_chain(now, *it)) continue;
        Element::clear_value(*it, over, xaml::layer::current);
        Element::raise_event(*it, "MouseLeave");
        if (repeat_hover) repeat_hover(*it, false);
    }
    for (auto it = now.rbegin(); it != now.rend(); ++it) {
        if (in_chain(before, *it)) continue;
        Element::set_value(*it, over, xaml::layer::current, Value::boolean(true));
        Element::raise_event(*it, "MouseEnter");
        if (repeat_hover) repeat_hover(*it, true);
    }
    std::vector<xaml::ElementWeak> links(now.begin(), now.end());
    // The new list is stored only after every event has run with no borrow held. The old links end
    // up in `links` and are dropped.
    std::swap(window->state_mut()->hovered, links);
}

void handle_mouse_button(const HostWindowPtr& window, std::uint8_t button, bool down, double x, double y,
                         std::uint32_t click_count) {
    const Hooks& h = hooks();
    if (down && h.close_tooltips) h.close_tooltips();
    // Input goes to the captured element while one is live, otherwise to the element under the
    // point. A release over nothing still gives the capture up.
    ElementPtr target = live_capture(window);
    if (!target) target = hit(window, x, y);
    if (!target) {
        if (!down) HostWindow::release_capture(window);
        return;
    }

    // A left press in a non-layered window hides focus cues and focuses the first focusable,
    // enabled and visible element on the chain from the target outward.
    if (down && button == 0 && !window->state()->layered) {
        if (h.set_focus_cues) h.set_focus_cues(window->root(), false);
        if (h.is_focusable) {
            xaml::Ancestors chain(target);
            while (const ElementPtr e = chain.next()) {
                if (h.is_focusable(e) && Element::is_enabled_and_visible(e)) {
                    set_focus(e);
                    break;
                }
            }
        }
    }

    // Button 0 is left and button 2 is right. Any other button raises only the general events.
    const xaml::SharedText general = xaml::make_text(down ? "MouseDown" : "MouseUp");
    xaml::SharedText specific;
    if (button == 0) specific = xaml::make_text(down ? "MouseLeftButtonDown" : "MouseLeftButtonUp");
    if (button == 2) specific = xaml::make_text(down ? "MouseRightButtonDown" : "MouseRightButtonUp");

    EventArgs args = mouse_event_args(*general, target, x, y, button, click_count);
    EventArgs preview = args;
    preview.name = xaml::make_text("Preview" + *general);
    // The specific preview tunnels only when the general one was not handled. The preview's
    // handled state carries into the bubbling pass.
    tunnel(preview);
    if (specific && !preview.handled) {
        preview = args;
        preview.name = xaml::make_text("Preview" + *specific);
        tunnel(preview);
    }
    args.handled = preview.handled;

    // Along the route, each enabled element's built-in left-button reaction runs before its
    // handlers. A reaction marks the args handled, so that element's handlers and every element
    // after it are skipped.
    for (const ElementPtr& element : route_of(target)) {
        if (args.handled) break;
        if (button == 0 && Element::get_bool(element, ids().ui_element_is_enabled) &&
            left_button_action(window, element, down, args))
            args.handled = true;
        if (specific) run_handlers(element, specific, args);
        run_handlers(element, general, args);
    }

    if (!down) {
        // `end_left_press` already gives the capture up for the left button. The call after it
        // covers the other buttons and does nothing when no capture is recorded.
        if (button == 0) end_left_press(window, x, y);
        HostWindow::release_capture(window);
        if (button == 2 && !args.handled) open_context_menu_at(target, x, y);
    } else if (button == 0 && click_count == 2) {
        // The double-click follows the press's own Down events.
        raise_double_click(target, x, y);
    }
}

void handle_mouse_move(const HostWindowPtr& window, double x, double y) {
    const ElementPtr over = hit(window, x, y);
    const ElementPtr capture = live_capture(window);
    // A pressed button shows IsPressed only while the pointer is over it or its content.
    if (const ElementPtr pressed = live(window->state()->pressed))
        Element::set_value(pressed, ids().button_base_is_pressed, xaml::layer::current,
                           Value::boolean(over && is_within(pressed, over)));
    // During a capture, hover is limited to the captured element's subtree and cleared elsewhere.
    // The tooltip hook still sees the element actually under the pointer.
    update_hover(window, capture ? (over && is_within(capture, over) ? over : nullptr) : over);
    if (const auto tooltip = hooks().tooltip_mouse_move) tooltip(over);
    ElementPtr target = over;
    if (capture) {
        if (const auto drag = hooks().capture_mouse_move) drag(capture, x, y);
        target = capture;
    }
    if (!target) return;
    EventArgs move = mouse_event_args("MouseMove", target, x, y, xaml::no_mouse_button, 0);
    raise_pair(move);
}

void handle_mouse_wheel(const HostWindowPtr& window, double x, double y, std::int32_t delta) {
    // The wheel ignores capture and goes to the element under the point.
    const ElementPtr over = hit(window, x, y);
    if (!over) return;
    EventArgs args = mouse_event_args("MouseWheel", over, x, y, xaml::no_mouse_button, 0);
    args.wheel_delta = delta;
    EventArgs preview = args;
    preview.name = xaml::make_text("PreviewMouseWheel");
    tunnel(preview);
    args.handled = preview.handled;
    const auto scroll = hooks().scroll_vertically;
    for (const ElementPtr& element : route_of(over)) {
        if (args.handled) break;
        run_handlers(element, args.name, args);
        // A ScrollViewer that no handler handled scrolls its ScrollContentPresenter by 48 logical
        // units per 120 of delta, against its sign: a delta of 120 gives -48. Without a presenter
        // or the hook, the event goes on to outer elements.
        if (args.handled || !detail::is(element, Kind::ScrollViewer)) continue;
        const ElementPtr presenter = Element::find_descendant(
            element, [](const ElementPtr& e) { return detail::is(e, Kind::ScrollContentPresenter); });
        if (!presenter || !scroll) continue;
        scroll(presenter, -delta / 120.0 * 48);
        Element::invalidate_arrange(presenter);
        args.handled = true;
    }
}

void cancel_mouse_state(const HostWindowPtr& window) {
    std::optional<xaml::ElementWeak> pressed, capture;
    {
        // Both records are taken under one borrow, which is released before any hook runs. No
        // click is raised, and `HostWindow::release_capture` is not called here.
        auto s = window->state_mut();
        pressed = std::exchange(s->pressed, std::nullopt);
        capture = std::exchange(s->capture, std::nullopt);
    }
    if (const ElementPtr element = live(pressed)) {
        Element::clear_value(element, ids().button_base_is_pressed, xaml::layer::current);
        if (detail::is(element, Kind::RepeatButton))
            if (const auto stop = hooks().stop_repeat_button) stop(element);
    }
    if (const ElementPtr element = live(capture))
        if (const auto end = hooks().end_thumb_drag) end(element);
}

std::vector<HyperlinkRange> hyperlink_ranges(const ElementPtr& text) {
    // Other kinds give no ranges. Positions start at 0 and are counted in UTF-16 units.
    std::vector<HyperlinkRange> ranges;
    const std::uint32_t kinds = detail::kinds_of(text->type_id());
    if (!detail::has(kinds, Kind::TextBlock) && !detail::has(kinds, Kind::AccessText)) return ranges;
    std::uint32_t position = 0;
    collect_links(inlines_of(text), position, nullptr, ranges);
    return ranges;
}

ElementPtr hyperlink_at(const ElementPtr& text, double x, double y) {
    const std::vector<HyperlinkRange> ranges = hyperlink_ranges(text);
    const auto text_position = hooks().text_position_at;
    if (ranges.empty() || !text_position) return nullptr;
    xaml::Point local{x, y};
    // The window point is mapped into the text's own coordinates. When the transform has no
    // inverse, the point is used unchanged.
    if (const auto inverse = Element::transform_to_root(text).inverse()) local = inverse->apply(local);
    const auto at = text_position(text, local.x, local.y);
    if (!at) return nullptr;
    for (const HyperlinkRange& range : ranges)
        if (range.start <= *at && *at - range.start < range.length) return range.link;
    return nullptr;
}

bool has_context_menu(const ElementPtr& element) {
    const Value menu = Element::get_value(element, ids().framework_element_context_menu);
    // Any set, non-null ContextMenu value counts; otherwise only the markup hook can say yes.
    if (!menu.is_unset() && !menu.is_null()) return true;
    const auto markup = hooks().has_context_menu_markup;
    return markup && markup(element);
}

ElementPtr context_menu_owner(const ElementPtr& element) {
    // The first element on the chain that has a context menu owns it.
    xaml::Ancestors chain(element);
    while (ElementPtr e = chain.next())
        if (has_context_menu(e)) return e;
    return nullptr;
}

bool open_context_menu_for(const ElementPtr& element) {
    const ElementPtr owner = context_menu_owner(element);
    if (!owner) return false;
    const ElementPtr menu = context_menu_of(owner);
    if (!menu) return false;
    // The opening args carry no pointer position. The result is true only when the open hook ran.
    EventArgs opening;
    opening.name = xaml::make_text("ContextMenuOpening");
    opening.source = element;
    bubble(opening);
    if (opening.handled) return false;
    const auto open = hooks().open_context_menu;
    if (!open) return false;
    open(owner, menu, true);
    return true;
}

}  // namespace host
