// Popup windows: opening with their size limits and placement, closing, the
// highlighted menu item, and what the sources of the area share.

#include "xaml/popup/popup_window.h"

#include <windows.h>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "base/logging.h"
#include "base/per_thread.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/layout/measure.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/popup_internal.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/enums.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/type_kinds.h"
#include "xaml/window/presentation.h"

namespace popup {

using xaml::Element;
using xaml::PropertyIds;

namespace detail {

namespace {

// Each thread gets its own ThreadState, reached only through state().
tlx::PerThread<ThreadState> states;

// In `Kind` order.
constexpr std::array<std::string_view, static_cast<std::size_t>(Kind::Count)> kind_names{
    "MenuItem", "Popup", "ContextMenu", "ToolTip", "AccessText"};

}  // namespace

ThreadState& state() { return states.get_or_leaked(); }

// Content that has no parent, either at its first showing or after it was already taken out, is
// left as it is and raises no Unloaded. Unloaded is raised while the content still sits under its
// parent, and only then is it removed.
void take_from_parent(const ElementPtr& content) {
    const ElementPtr parent = Element::parent(content);
    if (!parent) return;
    Element::visit_subtree(content, tree::raise_unloaded);
    Element::remove_child(parent, content);
}

// Popup.Child wins even when the Popup also has children. A Child value that is not an element
// reads as none, so the first child is used instead.
ElementPtr popup_content(const ElementPtr& popup_element) {
    if (ElementPtr child = Element::get_value(popup_element, PropertyIds::get().popup_child).as_element())
        return child;
    const xaml::ElementList children = Element::children(popup_element);
    return children.empty() ? nullptr : children.front();
}

// The copy outlives the borrow, so callers can open or close popups, which changes the list, while
// they walk what was returned.
std::vector<PopupWindowPtr> context_menus() { return state().context_menus.get("the open context menus"); }

std::vector<PopupWindowPtr> open_popup_elements() { return state().popups.get("the open Popup windows"); }

// The table is built once, on the first call, from kind_names and is indexed by the Kind's value.
// A new Kind therefore needs its name at the same position in kind_names.
bool is(const ElementPtr& element, Kind kind) {
    static const types::TypeKinds table(kind_names);
    return types::TypeKinds::has(table.of(element->type_id()), static_cast<unsigned>(kind));
}

std::optional<double> number(const ElementPtr& element, xaml::PropertyId property) {
    return Element::get_value(element, property).as_number();
}

std::optional<std::uint8_t> placement_mode(const ElementPtr& element, xaml::PropertyId property) {
    return Element::get_value(element, property).enum_member(xaml::EnumType::PlacementMode);
}

// An unset value, or one that is not a FlowDirection, gives none, which compares unequal to the
// member and so counts as left to right.
bool right_to_left(const ElementPtr& element) {
    constexpr std::uint8_t right_to_left_member = 1;
    return Element::get_value(element, PropertyIds::get().framework_element_flow_direction)
               .enum_member(xaml::EnumType::FlowDirection) == right_to_left_member;
}

}  // namespace detail

namespace {

// WS_EX_NOACTIVATE keeps the window from taking activation when shown or clicked. WS_EX_TOOLWINDOW
// keeps it off the taskbar. WS_EX_TOPMOST keeps it above non-topmost windows.
constexpr DWORD popup_style = WS_POPUP;
constexpr DWORD popup_ex_style = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

// A side in device pixels: ceil(length x scale), at least 1, within 32 bits.
std::int32_t side_pixels(double length, double scale) {
    // Example: a length of 100.4 at scale 1.5 gives 150.6, which rounds up to 151.
    const double pixels = std::ceil(length * scale);
    // NaN gives 0. Zero, negative values and anything up to 1 give 1. Infinity and anything from
    // 2^31-1 up give 2147483647.
    if (std::isnan(pixels)) return 0;
    if (!(pixels > 1)) return 1;
    if (pixels >= 2147483647.0) return 2147483647;
    return static_cast<std::int32_t>(pixels);
}

// The smaller of the caller's limit and the monitor's; the caller's when
// the monitor's is not a number.
double limit(double given, double monitor) { return std::isnan(monitor) ? given : std::min(given, monitor); }

// The window never becomes active from a click.
std::optional<std::intptr_t> no_activate_hook(const host::HostWindowPtr&, unsigned message, std::uintptr_t,
                                              std::intptr_t) {
    // Clicks still reach the window but never activate it. Any other message gives none, so this
    // hook takes no part in it.
    if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    return std::nullopt;
}

struct Limits {
    double width, height;  // logical units
};

// The content's limits at a scale: the caller's, and no taller than the
// work area for a menu, within three quarters of the monitor for anything
// else.
Limits content_limits(PopupKind kind, Limits given, const MonitorRects& monitor, double scale) {
    // Menus measure against the work area and keep the caller's width. Other kinds are held to 75%
    // of the full monitor on both sides. Example: a 1920x1080 monitor at scale 1.5 limits a
    // tooltip to 960 by 540 logical units.
    if (kind == PopupKind::Menu) return {given.width, limit(given.height, monitor.work.height() / scale)};
    return {limit(given.width, monitor.monitor.width() * 0.75 / scale),
            limit(given.height, monitor.monitor.height() * 0.75 / scale)};
}

// A DPI change rescales the content: its limits follow the new scale (on
// the monitor the window is on now) before the pass sizes the window.
host::MessageHookCallback limits_on_dpi_change(PopupKind kind, Limits given) {
    // The caller's own limits are captured, not the derived ones, so each DPI change recomputes
    // from them and never compounds an earlier reduction. The new DPI comes from the low word of
    // wparam, and the monitor is the one at the window's current top-left corner.
    return [kind, given](const host::HostWindowPtr& window, unsigned message, std::uintptr_t wparam,
                         std::intptr_t) -> std::optional<std::intptr_t> {
        if (message != WM_DPICHANGED) return std::nullopt;
        RECT r{};
        GetWindowRect(window->hwnd(), &r);
        const Limits limits = content_limits(kind, given, monitor_at({r.left, r.top}),
                                             host::scale_for_dpi(LOWORD(wparam)));
        host::HostWindow::set_content_limits(window, limits.width, limits.height);
        return std::nullopt;
    };
}

// Gives the content back to its anchor, as its last child.
void return_to_anchor(const ElementPtr& content, const ElementPtr& anchor) {
    // The logical parent that open set is cleared first. The content is then appended after all of
    // the anchor's children.
    Element::set_logical_parent(content, nullptr);
    Element::insert_child(anchor, Element::child_count(anchor), content);
}

}  // namespace

// The target and anchor are held weakly, so the record does not keep them alive. has_anchor_ keeps
// true after the anchor is gone, while anchor() then returns none.
PopupWindow::PopupWindow(host::HostWindowPtr host, ElementPtr content, const ElementPtr& target,
                         const ElementPtr& anchor, PopupKind kind, std::shared_ptr<const PopupPlacement> placement,
                         bool follows_target)
    : host_(std::move(host)),
      content_(std::move(content)),
      target_(target ? ElementWeak(target) : ElementWeak()),
      anchor_(anchor ? ElementWeak(anchor) : ElementWeak()),
      placement_(std::move(placement)),
      kind_(kind),
      has_anchor_(anchor != nullptr),
      follows_target_(follows_target) {}

tlx::Result<PopupWindowPtr> PopupWindow::open(const OpenRequest& request) {
    const ElementPtr& content = request.content;
    const ElementPtr& target = request.placement_target;
    const auto target_window = target ? host::host_window_of(target) : std::nullopt;
    // Without a target, or when the target has no window, the scale is 1.0.
    const double scale = target_window ? (*target_window)->state()->scale : 1.0;

    // Inherited values now come from the owner.
    if (const ElementPtr owner = request.anchor ? request.anchor : target) Element::set_logical_parent(content, owner);

    DWORD ex_style = popup_ex_style;
    if (request.kind == PopupKind::ToolTip) ex_style |= WS_EX_TRANSPARENT;
    // The target's window becomes the owner window, so Windows keeps the popup above it and
    // destroys it along with it. A popup with no target window has no owner.
    const host::WindowParams params{target_window ? (*target_window)->hwnd() : nullptr, "", "Tallowin_Popup",
                                    popup_style, ex_style};
    auto made = host::HostWindow::create(content, params, true);
    if (!made) {
        logging::log(logging::warning, fmt::format("Popup: {} was not shown: {}", Element::fmt_display(content),
                                                   made.error().message));
        // The content goes back to its anchor, if there is one, and the error is passed on to the
        // caller.
        if (request.anchor) return_to_anchor(content, request.anchor);
        return made.error();
    }
    const host::HostWindowPtr window = *made;
    // The scale is written into both the host window's state and the content's root info, so the
    // first measure already uses the target's scale.
    window->state_mut()->scale = scale;
    Element::attachment_or_default<xaml::RootHostInfo>(content)->scale = scale;
    host::HostWindow::add_message_hook(window, &no_activate_hook);

    // Size limits from the monitor of the reference point.
    const auto target_rect = target ? host::element_screen_rect(target) : std::nullopt;
    POINT cursor{0, 0};
    if (!GetCursorPos(&cursor)) cursor = {0, 0};
    ScreenPoint reference{cursor.x, cursor.y};
    // The reference point is the placement rectangle's top-left corner, else the target's, else
    // the cursor. If the cursor cannot be read, (0, 0) is used.
    if (request.placement_rect)
        reference = {request.placement_rect->left, request.placement_rect->top};
    else if (target_rect)
        reference = {target_rect->left, target_rect->top};
    const Limits limits =
        content_limits(request.kind, {request.max_width, request.max_height}, monitor_at(reference), scale);
    host::HostWindow::set_content_limits(window, limits.width, limits.height);
    host::HostWindow::add_message_hook(window, limits_on_dpi_change(request.kind, {request.max_width, request.max_height}));
    // The content is measured in logical units and then converted. Example: 200 by 33.4 at scale
    // 1.5 becomes 300 by 51 pixels.
    const xaml::Size desired = layout::measure(content, limits.width, limits.height);
    const std::int32_t width = side_pixels(desired.width, scale);
    const std::int32_t height = side_pixels(desired.height, scale);

    // Only the content of a Popup placed against its target's moving rectangle follows that
    // target. Absolute and mouse modes, and an explicit rectangle, fix a point that does not move
    // with the target.
    const bool follows = request.kind == PopupKind::Popup && !request.placement_rect &&
                         request.mode != mode::absolute && request.mode != mode::absolute_point &&
                         request.mode != mode::mouse && request.mode != mode::mouse_point;

    auto placement = std::make_shared<PopupPlacement>();
    // The rectangle is shared, so set_target_rect also changes what the resize callback places
    // against. When there is neither a rectangle nor a target, it is empty.
    placement->target_rect =
        std::make_shared<tlx::PixelRect>(request.placement_rect ? *request.placement_rect
                                                                : target_rect.value_or(tlx::PixelRect{}));
    // Opened for its target: the mouse modes start from the target's centre.
    const bool mouse_placed = request.mode == mode::mouse || request.mode == mode::mouse_point;
    // Without a rectangle to take a centre from, a mouse mode stays at the real cursor.
    const bool at_target = mouse_placed && menus_at_target() && (request.placement_rect || target_rect);
    if (at_target) {
        const tlx::PixelRect& t = *placement->target_rect;
        // The sum is taken in 64 bits, so two large 32-bit edges cannot overflow. Example: left
        // 100 and right 301 give 200.
        cursor = {static_cast<LONG>((std::int64_t{t.left} + t.right) / 2),
                  static_cast<LONG>((std::int64_t{t.top} + t.bottom) / 2)};
    }
    placement->cursor = {cursor.x, cursor.y};
    // Opening from the keyboard ignores the cursor unless the start point was already moved to the
    // target's centre.
    placement->ignore_cursor = !at_target && keyboard_opening();
    // Room for the cursor's height is kept only for Mouse, not MousePoint, and not when the start
    // point is the target's centre rather than the real cursor.
    placement->cursor_height = request.mode == mode::mouse && !at_target ? cursor_height() : 0;
    placement->horizontal_offset = request.horizontal_offset;
    placement->vertical_offset = request.vertical_offset;
    // Offsets are kept both in logical units and in pixels at the opening scale.
    placement->offset_x = pixel_offset(request.horizontal_offset, scale);
    placement->offset_y = pixel_offset(request.vertical_offset, scale);
    if (request.anchor)
        if (const auto custom = Element::attachment<CustomPlacement>(request.anchor))
            placement->custom = custom->callback.get("a custom placement callback");
    placement->mode = request.mode;
    // Only menus are mirrored for a RightToLeft content.
    placement->right_to_left = request.kind == PopupKind::Menu && detail::right_to_left(content);

    const ScreenPoint at = place_popup(*placement, width, height);
    const HWND hwnd = window->hwnd();
    // The window is sized and placed while still hidden, without changing its z-order.
    SetWindowPos(hwnd, nullptr, at.x, at.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    host::HostWindow::request_pass(window);
    // The resize callback is installed before the first update, so a size the update pass settles
    // on places the window again.
    host::HostWindow::set_size_changed(window, reposition_on_resize(window, placement));
    host::HostWindow::update(window);
    // Only now is the window shown and raised to the topmost band, still without activation.
    SetWindowPos(hwnd, HWND_TOPMOST, at.x, at.y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // Loaded comes after the window is visible, matching the Unloaded that take_from_parent
    // raised.
    Element::visit_subtree(content, tree::raise_loaded);

    return PopupWindowPtr::make(window, content, target, request.anchor, request.kind, std::move(placement), follows);
}

void PopupWindow::close(const PopupWindowPtr& popup) {
    // The flag is set before anything else, so a close reached again from inside the teardown
    // returns at once.
    if (std::exchange(popup->closed_, true)) return;
    const ElementPtr& content = popup->content_;
    Element::visit_subtree(content, tree::raise_unloaded);
    // The submenu timer stops first, so it cannot open or close a submenu of a menu being torn
    // down. Each field is taken out of its cell, so no borrow is held across the calls that
    // follow.
    popup->submenu_timer.take("a popup's submenu timer").stop();
    if (const PopupWindowPtr sub = popup->submenu.take("a popup's submenu")) close(sub);
    for (const Registration& r : popup->registrations.take("a popup's registrations"))
        Element::remove_handler(r.element, r.token);
    if (const auto hook = popup->key_hook.take("a popup's key hook"))
        if (const auto window = hook->window.lock()) host::HostWindow::remove_message_hook(window, hook->id);
    // Clearing the highlight leaves no MenuItem with IsHighlighted set after the menu is gone.
    set_highlight(popup, nullptr);
    host::HostWindow::destroy(popup->host_);
    const ElementPtr target = popup->placement_target();
    if (target && Element::attachment<PopupLink>(content)) {
        // The discard is posted, so it runs after this close and its callers have returned. Weak
        // links make it do nothing if either element is gone by then.
        dispatcher::post([owner = ElementWeak(target), menu = ElementWeak(content)] {
            const ElementPtr o = owner.lock();
            const ElementPtr m = menu.lock();
            if (o && m) discard_markup_menu(o, m);
        });
    }
    if (const ElementPtr anchor = popup->anchor()) return_to_anchor(content, anchor);
}

void PopupWindow::set_highlight(const PopupWindowPtr& popup, const ElementPtr& item) {
    const xaml::PropertyId highlighted = PropertyIds::get().menu_item_is_highlighted;
    if (const ElementPtr current = popup->highlighted()) {
        // Highlighting the item that is already highlighted changes nothing. Otherwise the old
        // item's value is cleared at the current layer before the new item is set.
        if (current == item) return;
        Element::clear_value(current, highlighted, xaml::layer::current);
    }
    if (item) Element::set_value(item, highlighted, xaml::layer::current, xaml::Value::boolean(true));
    popup->highlighted_.set(item ? ElementWeak(item) : ElementWeak(), "a popup's highlighted item");
}

host::SizeChangedCallback reposition_on_resize(const host::HostWindowPtr& window,
                                               std::shared_ptr<const PopupPlacement> placement) {
    // The window is held weakly, so this callback, stored on that same window, does not keep it
    // alive.
    return [weak = xaml::WeakRc<host::HostWindow>(window), placement = std::move(placement)](std::uint32_t width,
                                                                                            std::uint32_t height) {
        const host::HostWindowPtr live = weak.lock();
        if (!live) return;
        // Sizes above 2^31-1 are clamped to it. Example: 3,000,000,000 becomes 2147483647.
        const auto w = static_cast<std::int32_t>(std::min<std::uint32_t>(width, 2147483647u));
        const auto h = static_cast<std::int32_t>(std::min<std::uint32_t>(height, 2147483647u));
        const ScreenPoint at = place_popup(*placement, w, h);
        SetWindowPos(live->hwnd(), nullptr, at.x, at.y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    };
}

void set_keyboard_opening(bool on) { detail::state().keyboard_opening = on; }

bool keyboard_opening() { return detail::state().keyboard_opening; }

// The previous value is saved and restored, so guards nest. When an inner guard ends while an
// outer one still lives, the flag stays true.
MenusAtTarget::MenusAtTarget() : before_(std::exchange(detail::state().menus_at_target, true)) {}
MenusAtTarget::~MenusAtTarget() { detail::state().menus_at_target = before_; }
bool menus_at_target() { return detail::state().menus_at_target; }

}  // namespace popup
