/*
 * Connects a tray-icon control to the NotifyIcon found in its data context. attach subscribes to
 * settings, balloons and icon property changes and publishes the control's screen rectangle;
 * detach undoes this and ends any balloon. Until attach succeeds the state's icon is null, and
 * most input handlers then do nothing beyond marking events handled. run_handler turns mouse input
 * into callback messages to the icon's owner in the form of the icon's version, and
 * invoke_from_keyboard does the same for keys. A thread-local list of attached controls lets
 * published_rect and attached_control_of find a control by its icon, and the program's own menu
 * changes the icon's show or hide behavior.
 */
#include "app/tray/notify_icon.h"

#include <windows.h>

#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "app/presentation/app_types.h"
#include "app/tray/notify_balloon.h"
#include "app/tray/tray_host.h"
#include "app/tray/tray_items.h"
#include "app/tray/view_connector.h"
#include "base/logging.h"
#include "settings/store.h"
#include "shell/appbars/appbar.h"
#include "shell/runtime/winhelpers.h"
#include "xaml/layout/layout.h"
#include "xaml/popup/context_menu.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/resources.h"
#include "xaml/types/graphics.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/host_window.h"

namespace notify_icon {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::ElementWeak;
using xaml::Value;
using zq_settings::NotifyIconBehavior;

// Window message values named for the shell callback messages sent to the owner.
constexpr std::uint32_t wm_mousehover = 0x2A1, nin_keyselect = 0x401, nin_popupopen = 0x406,
                        wm_contextmenu = 0x7B;

// The thread's attached controls.
std::vector<ElementWeak>& attached_controls() {
    // Held weakly so the list keeps no control alive; attach prunes expired entries and detach
    // removes its own.
    thread_local std::vector<ElementWeak> controls;
    return controls;
}

// Creates the state on first use; icon_of and detach use attachment and see null instead.
std::shared_ptr<NotifyIconState> state_of(const ElementPtr& control) {
    return Element::attachment_or_default<NotifyIconState>(control);
}

// A message in the form of the icon's version: below 4 wParam = uID and
// lParam = the message; from 4 wParam = the point and lParam = the message
// with the uID in the high word.
void send_owner(const NotifyIcon& icon, std::uint32_t message, std::uint32_t anchor) {
    // Example: uid 3 with the hover message 0x2A1 packs to lParam 0x000302A1.
    if (icon.version() >= 4) {
        const auto packed = static_cast<std::int32_t>((icon.uid() << 16) | (message & 0xFFFF));
        SendNotifyMessageW(icon.owner_window(), icon.callback_message(), anchor, static_cast<LPARAM>(packed));
    } else {
        SendNotifyMessageW(icon.owner_window(), icon.callback_message(), icon.uid(), message);
    }
}

// Rounds to the nearest integer; NaN gives 0 and values beyond int32 clamp to its limits, e.g.
// 12.5 gives 13, -2.5 gives -3 and 1e12 gives 2147483647.
std::int32_t saturate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(std::lround(value));
}

MouseButton button_of(std::uint8_t button) {
    // Button codes 2 and 1 are right and middle; any other code is treated as left.
    return button == 2 ? MouseButton::Right : (button == 1 ? MouseButton::Middle : MouseButton::Left);
}

void on_settings_changed(const ElementWeak& weak, zq_settings::SettingId code) {
    using zq_settings::SettingId;
    // Only the theme and the two inversion settings can change the image effect; other settings
    // are ignored.
    if (code != SettingId::Theme && code != SettingId::InvertNotifyIcons && code != SettingId::InvertIconsMode) return;
    if (const ElementPtr control = weak.lock()) update_invert(control);
}

void on_icon_property_changed(const ElementWeak& weak, const std::string& name) {
    // Only BalloonDismissed matters: the icon's queued and shown balloons end silently.
    if (name != "BalloonDismissed") return;
    if (const ElementPtr control = weak.lock()) notify_balloon::dismiss(control);
}

void on_volume_wheel(const NotifyIcon& icon, std::int32_t delta) {
    // Only the icon whose GUID text equals tray::volume_guid turns the wheel into WM_APPCOMMAND
    // posted to the tray window. A positive delta picks the first lParam value, zero or negative
    // the second, and no target window means nothing is posted.
    if (icon.guid_text() != tray::volume_guid) return;
    const HWND target = volume_wheel_target();
    if (!target) return;
    winhelpers::post_message(target, WM_APPCOMMAND, reinterpret_cast<WPARAM>(target),
                             delta > 0 ? 0xA0000 : 0x90000);
}

// attach is tried from three places: data-context changes, the Loaded handler, and here when a
// data context is already set. The attached flag makes repeats do nothing.
void construct(const ElementPtr& control) {
    tray_view::load_view_onto(control, "Controls/NotifyIcon.xaml", &run_handler);
    const ElementWeak weak = control;
    Element::subscribe(control, xaml::SubscriptionFilter::one(xaml::PropertyIds::get().framework_element_data_context),
                       [weak](const ElementPtr&, xaml::PropertyId) {
                           if (const ElementPtr live = weak.lock()) attach(live);
                       });
    // The disconnect action holds the control weakly and detaches it only while it is still alive.
    Element::add_disconnect_action(control, [weak] {
        if (const ElementPtr live = weak.lock()) detach(live);
    });
    if (!Element::get_value(control, xaml::PropertyIds::get().framework_element_data_context).is_unset()) attach(control);
}

// The place of the icon's control on the primary screen's bar, worked out
// when it is read.
std::optional<tlx::PixelRect> published_rect(const NotifyIcon& icon) {
    // Walks the attached controls for one that shows this icon on a primary-screen host and
    // returns the first that has a screen rectangle; each rectangle computed counts in
    // counters().rects.
    for (const ElementWeak& weak : attached_controls()) {
        const ElementPtr control = weak.lock();
        const auto state = control ? Element::attachment<NotifyIconState>(control) : nullptr;
        if (!state || state->icon.get() != &icon) continue;
        const auto host = tray_host::host_of(control);
        if (!host || !host->on_primary_screen()) continue;
        ++counters().rects;
        if (auto rect = screen_rect_of(control)) return rect;
    }
    return std::nullopt;
}

}  // namespace

// Also installs published_rect as the calling thread's placeholder reader, matching the per-thread
// list of attached controls it reads.
void register_type() {
    apply::register_type_initializer("Tallowin.Controls.NotifyIcon", &construct);
    tray::set_placeholder_reader_for_thread(&published_rect);
}

// Per-thread counters; rects counts screen-rectangle computations made for published rectangles.
Counters& counters() {
    thread_local Counters c;
    return c;
}

// Null when the control has no state or has not attached an icon.
std::shared_ptr<NotifyIcon> icon_of(const ElementPtr& control) {
    const auto state = Element::attachment<NotifyIconState>(control);
    return state ? state->icon : nullptr;
}

// Returns early when already attached, or when the data context yields no icon, leaving the
// control unattached so a later data-context change or Loaded can try again.
void attach(const ElementPtr& control) {
    const auto state = state_of(control);
    if (state->attached) return;
    const auto icon =
        tray_bridge::icon_of_value(Element::get_value(control, xaml::PropertyIds::get().framework_element_data_context));
    if (!icon) return;
    state->icon = icon;
    update_invert(control);
    const ElementWeak weak = control;
    // Each subscription holds the control weakly, so the settings store and the icon keep no
    // control alive.
    state->settings_token = zq_settings::subscribe([weak](zq_settings::SettingId code) { on_settings_changed(weak, code); });
    state->balloon_token =
        icon->subscribe_balloons([weak](const std::shared_ptr<NotificationBalloon>& balloon) {
            return notify_balloon::on_balloon(weak, balloon);
        });
    state->property_token = icon->subscribe([weak](const std::string& name) { on_icon_property_changed(weak, name); });
    // update_icon_rect publishes only from a primary-screen host, so attaching on another screen
    // leaves the placeholder as it was.
    update_icon_rect(control, *icon, RectMode::Published);
    state->attached = true;
    auto& controls = attached_controls();
    // Dead entries are pruned before adding, and the early return above keeps a control from being
    // listed twice.
    std::erase_if(controls, [](const ElementWeak& weak) { return !weak.lock(); });
    controls.push_back(control);
    // A balloon the icon held while no control showed it is offered now that the control is listed
    // and attached.
    notify_balloon::show_pending(control);
}

void detach(const ElementPtr& control) {
    const auto state = Element::attachment<NotifyIconState>(control);
    // No state means nothing was ever attached, so nothing is done.
    if (!state) return;
    // Balloon and property subscriptions end whenever an icon is set; the settings token is taken
    // out with std::exchange so it is unsubscribed once.
    if (state->icon) {
        state->icon->unsubscribe(state->balloon_token);
        state->icon->unsubscribe(state->property_token);
    }
    // Where it was shown last stays published.
    if (state->icon && state->attached) update_icon_rect(control, *state->icon, RectMode::Published);
    if (const auto token = std::exchange(state->settings_token, std::nullopt)) zq_settings::unsubscribe(*token);
    // Clearing the flag lets a later attach subscribe again; the state keeps its icon pointer.
    state->attached = false;
    // Removes this control along with any expired entries.
    std::erase_if(attached_controls(), [&](const ElementWeak& weak) {
        const ElementPtr live = weak.lock();
        return !live || live == control;
    });
    // The view's content is not torn down with the control, and a bar that
    // closes only unloads it: the balloon ends here.
    if (const ElementPtr balloon = Element::lookup_name(control, "BalloonControl")) notify_balloon::on_leaving(balloon);
}


// Returns the first live, attached control whose icon is this exact icon object, or null;
// show_next_balloon uses it to find the icon on a reopened bar.
ElementPtr attached_control_of(const NotifyIcon& icon) {
    for (const ElementWeak& weak : attached_controls()) {
        const ElementPtr control = weak.lock();
        if (!control) continue;
        const auto state = Element::attachment<NotifyIconState>(control);
        if (state && state->attached && state->icon.get() == &icon) return control;
    }
    return nullptr;
}

// Null without a host window or when the width is not positive, NaN included; height is not
// checked. The top-left and bottom-right corners are mapped to the screen and saturated.
std::optional<tlx::PixelRect> screen_rect_of(const ElementPtr& element) {
    const auto window = host::host_window_of(element);
    if (!window) return std::nullopt;
    const xaml::Size size = Element::layout(element)->render_size;
    if (!(size.width > 0)) return std::nullopt;
    const xaml::Point a = host::HostWindow::to_screen(*window, element, {0, 0});
    const xaml::Point b = host::HostWindow::to_screen(*window, element, {size.width, size.height});
    return tlx::PixelRect{saturate(a.x), saturate(a.y), saturate(b.x), saturate(b.y)};
}

// Packs the cursor as x in the low word and y in the high word; a failed GetCursorPos gives 0.
// Example x -5, y 300: 0xFFFB | (300 << 16) = 0x012CFFFB.
std::uint32_t cursor_position() {
    POINT point{};
    if (!GetCursorPos(&point)) point = {};
    return (static_cast<std::uint32_t>(point.x) & 0xFFFF) | (static_cast<std::uint32_t>(point.y) << 16);
}

// Published mode writes the placeholder rectangle only from a primary-screen host and only when it
// differs, counting each computation; other modes set the interaction rectangle from any host that
// yields a rectangle.
void update_icon_rect(const ElementPtr& element, NotifyIcon& icon, RectMode mode) {
    if (mode == RectMode::Published) {
        const auto host = tray_host::host_of(element);
        if (!host || !host->on_primary_screen()) return;
        ++counters().rects;
        const auto rect = screen_rect_of(element);
        if (rect && !(*rect == icon.placeholder_rect())) icon.set_placeholder_rect(*rect);
        return;
    }
    if (const auto rect = screen_rect_of(element)) icon.set_interaction_rect(*rect);
}

WindowHandle volume_wheel_target() {
    // With no current notification area, the lookup gets a null tray window.
    const auto area = NotificationArea::current();
    return appbar::find_explorer_tray_window(area ? area->tray_window() : nullptr);
}

void run_handler(const ElementPtr& control, std::string_view handler, const ElementPtr& sender,
                 xaml::EventArgs& args) {
    // Loaded and Unloaded attach and detach; the other handlers read the icon from the state and
    // return quietly when it is null.
    if (handler == "NotifyIcon_OnLoaded") return attach(control);
    if (handler == "NotifyIcon_OnUnloaded") return detach(control);
    const auto state = state_of(control);
    const std::shared_ptr<NotifyIcon> icon = state->icon;

    if (handler == "NotifyIcon_OnMouseEnter") {
        args.handled = true;
        if (!icon) return;
        update_icon_rect(sender, *icon, RectMode::LastInteraction);
        // If the owner is gone, no message is sent, though the rectangle has already been
        // recorded.
        if (icon->check_owner_gone()) return;
        const std::uint32_t point = cursor_position();
        send_owner(*icon, wm_mousehover, point);
        // Hover goes to owners of any version; the popup-open message goes only to version 4 and
        // later icons.
        if (icon->version() >= 4) send_owner(*icon, nin_popupopen, point);
    } else if (handler == "NotifyIcon_OnMouseMove") {
        args.handled = true;
        if (icon) icon->send_mouse_move(cursor_position());
    } else if (handler == "NotifyIcon_OnMouseLeave") {
        args.handled = true;
        if (icon) icon->send_mouse_leave(cursor_position());
    } else if (handler == "NotifyIcon_OnMouseDown") {
        args.handled = true;
        // The host's tray window rectangle is synced before the icon check.
        if (const auto host = tray_host::host_of(control)) host->sync_tray_window_rect();
        if (!icon) return;
        update_icon_rect(sender, *icon, RectMode::LastInteraction);
        if (args.button != 2) return;
        // right_press records the press: 1 for shift+right, which opens the program's own menu on
        // release without telling the owner; 0 for a plain right press, which is forwarded now.
        state->right_press = args.shift ? 1 : 0;
        if (!args.shift) icon->send_mouse_down(MouseButton::Right, cursor_position(), GetDoubleClickTime());
    } else if (handler == "NotifyIcon_OnMouseUp") {
        args.handled = true;
        if (!icon) return;
        // A release without a button code only refreshes the interaction rectangle.
        if (args.button == xaml::no_mouse_button) return update_icon_rect(sender, *icon, RectMode::LastInteraction);
        switch (button_of(args.button)) {
            case MouseButton::Middle: toggle_pin(icon); break;
            case MouseButton::Right: {
                // Setting right_press to 2 consumes the press, so a second release without a new
                // press does nothing.
                const std::uint8_t old = std::exchange(state->right_press, 2);
                if (old == 0) {
                    update_icon_rect(sender, *icon, RectMode::LastInteraction);
                    icon->send_mouse_up(MouseButton::Right, cursor_position());
                } else if (old == 1) {
                    show_context_menu(control, icon);
                }
                break;
            }
            case MouseButton::Left: {
                // A left click is sent as down then up, both on release, with one cursor point and
                // the system double-click time.
                update_icon_rect(sender, *icon, RectMode::LastInteraction);
                const std::uint32_t point = cursor_position();
                icon->send_mouse_down(MouseButton::Left, point, GetDoubleClickTime());
                icon->send_mouse_up(MouseButton::Left, point);
                break;
            }
        }
    } else if (handler == "NotifyIcon_OnPreviewMouseWheel") {
        args.handled = true;
        if (icon) on_volume_wheel(*icon, args.wheel_delta);
    }
}

// With both context_key and own_menu set, the program's own menu opens and the owner hears
// nothing.
void invoke_from_keyboard(const ElementPtr& control, bool context_key, bool own_menu) {
    const auto icon = icon_of(control);
    if (!icon) return;
    if (context_key && own_menu) return show_context_menu(control, icon);
    if (const auto host = tray_host::host_of(control)) host->sync_tray_window_rect();

    // The anchor comes from the icon image's rectangle, which also becomes the interaction
    // rectangle, else from the control's rectangle, else from the cursor. For example, a left of
    // -10 and a top of 1040 pack to 0x0410FFF6.
    std::optional<tlx::PixelRect> anchor_rect;
    if (const ElementPtr image = Element::lookup_name(control, "NotifyIconImage")) {
        anchor_rect = screen_rect_of(image);
        if (anchor_rect) icon->set_interaction_rect(*anchor_rect);
    }
    if (!anchor_rect) anchor_rect = screen_rect_of(control);
    const std::uint32_t anchor =
        anchor_rect ? ((static_cast<std::uint32_t>(anchor_rect->left) & 0xFFFF) |
                       (static_cast<std::uint32_t>(anchor_rect->top) << 16))
                    : cursor_position();

    if (icon->check_owner_gone()) return;
    // Activation without the context key first tries the icon's quick settings and stops if they
    // open.
    if (!context_key && icon->open_quick_settings(true)) return;
    DWORD pid = 0;
    // Lets the owner's process take the foreground, so a window it opens in response can come to
    // the front.
    GetWindowThreadProcessId(icon->owner_window(), &pid);
    AllowSetForegroundWindow(pid);

    const std::uint32_t version = icon->version();
    // Version 2 and below get an emulated right or left button down and up; later versions get
    // WM_CONTEXTMENU or NIN_KEYSELECT as a single message.
    if (version <= 2) {
        send_owner(*icon, context_key ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, anchor);
        send_owner(*icon, context_key ? WM_RBUTTONUP : WM_LBUTTONUP, anchor);
    } else {
        send_owner(*icon, context_key ? wm_contextmenu : nin_keyselect, anchor);
    }
}

// ---- the program's own menu, pinning, inverting ----

namespace {

// One row of the behavior menu: the behavior it selects, its string resource key and the text used
// when the resource is missing.
struct MenuRow {
    NotifyIconBehavior behavior;
    const char* key;
    const char* text;
};
constexpr MenuRow menu_rows[] = {
    {NotifyIconBehavior::AlwaysShow, "always_show", "Always show"},
    {NotifyIconBehavior::HideWhenInactive, "hide_when_inactive", "Hide when inactive"},
    {NotifyIconBehavior::AlwaysHide, "always_hide", "Always hide"},
};

std::string menu_text(const char* key, const char* fallback) {
    return resources::find_string(key).value_or(fallback);
}

}  // namespace

// Builds a fresh menu on each call: one checkable item per behavior row, checked for the current
// behavior, then a separator and the customize item. Click handlers hold the icon and control
// weakly, so a click after they are gone does nothing.
void show_context_menu(const ElementPtr& control, const std::shared_ptr<NotifyIcon>& icon) {
    if (!icon) return;
    const ElementPtr menu = app_types::make_element("ContextMenu");
    const NotifyIconBehavior current = tray_bridge::icon_behavior(*icon);
    xaml::ValueList items;
    const std::weak_ptr<NotifyIcon> weak_icon = icon;
    for (const MenuRow& row : menu_rows) {
        const ElementPtr item = app_types::make_element("MenuItem");
        Element::set_property_by_name(item, "Header", Value::string(menu_text(row.key, row.text)));
        Element::set_property_by_name(item, "IsCheckable", Value::boolean(true));
        Element::set_property_by_name(item, "IsChecked", Value::boolean(row.behavior == current));
        Element::add_handler(item, "Click", [weak_icon, behavior = row.behavior](const ElementPtr&, xaml::EventArgs&) {
            if (const auto live = weak_icon.lock()) tray_bridge::set_icon_behavior(live, behavior);
        });
        items.push_back(Value::from_element(item));
    }
    items.push_back(Value::from_element(app_types::make_element("Separator")));
    const ElementPtr customize = app_types::make_element("MenuItem");
    Element::set_property_by_name(customize, "Header",
                                  Value::string(menu_text("customize_notifications_menu", "_Customize Notifications...")));
    const ElementWeak weak_control = control;
    Element::add_handler(customize, "Click", [weak_control](const ElementPtr&, xaml::EventArgs&) {
        const ElementPtr live = weak_control.lock();
        if (!live) return;
        if (const auto host = tray_host::host_of(live)) host->open_notification_properties();
    });
    items.push_back(Value::from_element(customize));
    Element::set_value(menu, xaml::PropertyIds::get().items_control_items, xaml::layer::local, Value::array(items));

    // The host is told a popup opened and, through the menu's Closed handler, that it closed;
    // without a host neither call happens.
    if (const auto host = tray_host::host_of(control)) {
        host->popup_opened();
        const std::weak_ptr<tray_host::Host> weak_host = host;
        Element::add_handler(menu, "Closed", [weak_host](const ElementPtr&, xaml::EventArgs&) {
            if (const auto live = weak_host.lock()) live->popup_closed();
        });
    }
    popup::open_context_menu(control, menu);
}

// AlwaysHide flips to AlwaysShow; any other behavior becomes AlwaysHide, and collapsing of notify
// icons is switched on if it was off.
void toggle_pin(const std::shared_ptr<NotifyIcon>& icon) {
    if (!icon) return;
    if (tray_bridge::icon_behavior(*icon) == NotifyIconBehavior::AlwaysHide) {
        tray_bridge::set_icon_behavior(icon, NotifyIconBehavior::AlwaysShow);
        return;
    }
    tray_bridge::set_icon_behavior(icon, NotifyIconBehavior::AlwaysHide);
    if (!zq_settings::with([](const zq_settings::Settings& s) { return s.collapse_notify_icons; })) {
        zq_settings::SettingsEdit edit;
        edit.set_collapse_notify_icons(true);
        zq_settings::update(std::move(edit));
    }
}

// Inversion needs a mode other than Never and an icon the bridge reports as inverted. Then Always
// inverts, and any other mode follows the theme's InvertSystemNotifyIcons resource being true.
void update_invert(const ElementPtr& control) {
    const auto icon = icon_of(control);
    if (!icon) return;
    const auto mode = zq_settings::with([](const zq_settings::Settings& s) { return s.invert_icons_mode; });
    const auto theme_value = resources::find_application_resource(xaml::ResourceKey::from_name("InvertSystemNotifyIcons"));
    const bool theme = theme_value && theme_value->is_true();
    bool invert = false;
    if (mode != zq_settings::InvertIconsOption::Never && tray_bridge::is_icon_inverted(*icon))
        invert = mode == zq_settings::InvertIconsOption::Always || theme;
    const ElementPtr image = Element::lookup_name(control, "NotifyIconImage");
    if (!image) return;
    const xaml::PropertyId effect = xaml::PropertyIds::get().ui_element_effect;
    // The effect is added or removed only when inversion disagrees with whether an effect is
    // present; an existing effect is kept while inversion stays on.
    const bool has_effect = Element::get_value(image, effect).is(xaml::ValueKind::Effect);
    if (has_effect && !invert) {
        Element::set_value(image, effect, xaml::layer::local, Value::null());
    } else if (!has_effect && invert) {
        auto inverted = std::make_shared<xaml::Effect>();
        inverted->data = xaml::NamedEffect{"Invert"};
        Element::set_value(image, effect, xaml::layer::local, Value::effect(std::move(inverted)));
    }
}

}  // namespace notify_icon
