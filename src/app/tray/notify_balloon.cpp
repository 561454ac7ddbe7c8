/*
 * Runs the tray balloons of the calling thread through one slot. show_balloon finds a balloon
 * control by name inside a tray-icon control and fills it with the balloon's title, text and
 * image. It then opens the control's popup beside the icon, placed by place_balloon, plays a sound
 * and arms a close timer. While that popup is open, further balloons wait in a thread-local queue,
 * or are dropped when they are real-time. close, balloon_gone and on_close_timer clear the slot
 * and post show_next_balloon, which pops queued entries until one can be shown. Owners hear of
 * clicks through callback messages and of other outcomes through NotifyIcon::send_balloon_event.
 */
#include "app/tray/notify_balloon.h"

#include <windows.h>

#include <cmath>
#include <deque>
#include <limits>

#include <fmt/format.h>

#include "base/pixel_rect.h"
#include "app/tray/notify_icon.h"
#include "app/tray/tray_host.h"
#include "app/tray/tray_items.h"
#include "app/tray/view_connector.h"
#include "base/logging.h"
#include "base/system_module.h"
#include "base/text.h"
#include "base/version.h"
#include "shell/runtime/winhelpers.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/popup/placement.h"
#include "xaml/popup/popup_element.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/property_bag.h"
#include "xaml/types/graphics.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"

namespace notify_balloon {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::ElementWeak;
using xaml::Value;

// Values named for the shell balloon API; placement_custom is the PlacementMode value set just
// before show_balloon attaches its custom placement callback.
constexpr std::uint32_t nin_balloonusrclick = 0x405;
constexpr std::uint32_t niif_nosound = 0x10;
constexpr std::uint8_t placement_custom = 11;

// A waiting balloon: the icon control is held weakly so the queue keeps no control alive, while
// the balloon itself is kept until its turn.
struct QueueEntry {
    ElementWeak icon_control;
    std::shared_ptr<NotificationBalloon> balloon;
};

// The thread's balloon slot and queue.
struct ThreadBalloons {
    // The control whose popup shows the current balloon, empty when none does; show_balloon tests
    // its popup to choose between showing and queuing.
    ElementWeak current;
    // Compared by identity in balloon_gone to tell whether the departing control owns the slot.
    std::shared_ptr<NotifyBalloonState> current_state;
    std::shared_ptr<NotificationBalloon> current_balloon;
    std::deque<QueueEntry> queue;
    // When set, play_sound calls it instead of looking up any system sound.
    SoundPlayer player = nullptr;
};

// A function-local thread_local, so each thread that calls in gets its own slot, queue and player.
ThreadBalloons& thread_balloons() {
    thread_local ThreadBalloons balloons;
    return balloons;
}

// Creates the state on first use, so callers get state even for a control that never showed a
// balloon; on_leaving uses Element::attachment to avoid creating one.
std::shared_ptr<NotifyBalloonState> state_of(const ElementPtr& balloon_control) {
    return Element::attachment_or_default<NotifyBalloonState>(balloon_control);
}

// A null control gives a null popup, so popup_open on an empty slot is false and show_balloon goes
// on to show.
ElementPtr popup_of(const ElementPtr& balloon_control) {
    return balloon_control ? Element::lookup_name(balloon_control, "BalloonPopup") : nullptr;
}

bool popup_open(const ElementPtr& balloon_control) {
    const ElementPtr popup = popup_of(balloon_control);
    return popup && Element::get_bool(popup, xaml::PropertyIds::get().popup_is_open);
}

// Converts a placement coordinate through tlx::truncate_to_pixel.
std::int32_t clamp_truncate(double value) {
    return tlx::truncate_to_pixel(value);
}

void play_sound() {
    if (auto player = thread_balloons().player) return player();
    if (play_notification_sound("Explorer", "SystemNotification")) return;
    const auto version = winhelpers::windows_version();
    // Version gate example: 6.1 fails both tests and skips this source; 6.3 and 10.0 pass.
    if ((version.major > 6 || (version.major == 6 && version.minor >= 2)) &&
        play_notification_sound(".Default", "Notification.Default"))
        return;
    using PlaySoundFunction = BOOL(WINAPI*)(LPCWSTR, HMODULE, DWORD);
    // winmm.dll is looked up at run time; if it or PlaySoundW cannot be found, no sound plays and
    // nothing is reported.
    if (const auto play = winhelpers::system_function<PlaySoundFunction>("winmm.dll", "PlaySoundW"))
        play(L"SystemNotification", nullptr, 0x210003);
}

// Timer callback: the weak control means a control destroyed before the time-out does nothing. The
// timer id is cleared first so close does not kill a timer that has already fired, and the owner
// gets TimedOut after close has freed the slot.
void on_close_timer(const ElementWeak& weak, const std::shared_ptr<NotificationBalloon>& balloon) {
    const ElementPtr control = weak.lock();
    if (!control) return;
    state_of(control)->close_timer.reset();
    close(control);
    NotifyIcon::send_balloon_event(balloon->icon, BalloonEvent::TimedOut);
}

// The balloon control goes while it may still show a balloon (its bar
// closes on a theme or screen change, its icon leaves the list): the owner
// learns that the balloon was hidden and the next queued balloon gets its
// turn.
void balloon_gone(const std::shared_ptr<NotifyBalloonState>& state) {
    // The timer is stopped whether or not this state holds the slot, so it does not fire later for
    // the departed control.
    if (const auto timer = std::exchange(state->close_timer, std::nullopt)) dispatcher::kill_timer(*timer);
    auto& slot = thread_balloons();
    // A control that is not the current one only loses its timer; the queue and the slot are left
    // as they are.
    if (slot.current_state != state) return;
    // The slot is cleared before Hidden is sent, and show_next_balloon is posted rather than
    // called so it runs later from the dispatcher instead of inside this disconnect work.
    const auto balloon = std::exchange(state->balloon, nullptr);
    slot.current = {};
    slot.current_state = nullptr;
    slot.current_balloon = nullptr;
    if (balloon) NotifyIcon::send_balloon_event(balloon->icon, BalloonEvent::Hidden);
    dispatcher::post(&show_next_balloon);
}

// Whether the release came down on a button inside the balloon's body (the
// close button): that button's click follows the release, and the release
// is no click on the balloon.
bool released_on_button(const ElementPtr& body, const xaml::EventArgs& args) {
    // Walks from the event source up through its ancestors, stopping at body; any ButtonBase
    // subtype found on that path counts.
    xaml::Ancestors chain(args.source);
    for (ElementPtr element = chain.next(); element && element != body; element = chain.next())
        if (types::is_subtype_named(element->type_id(), "ButtonBase")) return true;
    return false;
}

// Event handler for the balloon view, chosen by handler name; unknown names do nothing.
void run_handler(const ElementPtr& control, std::string_view handler, const ElementPtr& body, xaml::EventArgs& args) {
    if (handler == "ContentControl_MouseLeftButtonUp") {
        // Left unhandled so the button's own click reaches the Button_Click branch.
        if (released_on_button(body, args)) return;
        args.handled = true;
        const auto balloon = state_of(control)->balloon;
        if (balloon) {
            if (const auto icon = balloon->icon.lock()) {
                // Version 4 and later: wParam 0, and lParam carries the uid in the high word with
                // the click message below it, e.g. uid 2 gives 0x00020405. Older icons get the uid
                // as wParam and the message as lParam.
                if (icon->version() >= 4) {
                    const auto packed = static_cast<std::int32_t>((icon->uid() << 16) | nin_balloonusrclick);
                    SendNotifyMessageW(icon->owner_window(), icon->callback_message(), 0, packed);
                } else {
                    SendNotifyMessageW(icon->owner_window(), icon->callback_message(), icon->uid(),
                                       nin_balloonusrclick);
                }
            } else {
                logging::log(logging::error, "NotificationBalloon: NotifyIcon is null");
            }
        }
        // The click closes the balloon without a Hidden event, since the owner has already had the
        // click message.
        close(control);
    } else if (handler == "Button_Click") {
        args.handled = true;
        close(control);
        // state->balloon survives close, so the Hidden event still finds the balloon's icon.
        if (const auto balloon = state_of(control)->balloon)
            NotifyIcon::send_balloon_event(balloon->icon, BalloonEvent::Hidden);
    } else if (handler == "ContentControl_MouseRightButtonUp") {
        // Right-button releases are marked handled and otherwise ignored.
        args.handled = true;
    }
}

// Loads the view and gives it an empty data context until show_balloon binds a balloon's bag.
void construct(const ElementPtr& control) {
    tray_view::load_view_onto(control, "Controls/NotifyBalloon.xaml", &run_handler);
    Element::set_value(control, xaml::PropertyIds::get().framework_element_data_context, xaml::layer::local,
                       Value::from_binding_source(xaml::PropertyBag::create()));
    const auto state = state_of(control);
    // The disconnect action captures the state, not the control, so balloon_gone can run while the
    // control is being torn down.
    Element::add_disconnect_action(control, [state] { balloon_gone(state); });
}

// False for a control without a tray host as well as for a bar on another screen.
bool on_primary_bar(const ElementPtr& icon_control) {
    const auto host = tray_host::host_of(icon_control);
    return host && host->on_primary_screen();
}

}  // namespace

// Registers construct as the initializer for the balloon control type.
void register_type() {
    apply::register_type_initializer("Tallowin.Controls.NotifyBalloon", &construct);
}

// Uses attachment rather than attachment_or_default, so a control that never had state creates
// none and is left alone.
void on_leaving(const ElementPtr& balloon_control) {
    const auto state = Element::attachment<NotifyBalloonState>(balloon_control);
    if (!state) return;
    // The popup is closed here because balloon_gone itself handles only the timer, the slot and
    // the event.
    if (const ElementPtr popup = popup_of(balloon_control); popup && popup_open(balloon_control))
        Element::set_value(popup, xaml::PropertyIds::get().popup_is_open, xaml::layer::local, Value::boolean(false));
    balloon_gone(state);
}

void set_sound_player_for_thread(SoundPlayer player) {
    thread_balloons().player = player;
}

std::size_t queued() {
    return thread_balloons().queue.size();
}

// Null when the slot is empty or its control has been destroyed.
ElementPtr current_control() {
    return thread_balloons().current.lock();
}

// Returns false when the control is gone, the balloon is null, the control's icon is not the
// balloon's icon, the bar is not on the primary screen, or the icon is set to AlwaysHide or
// Remove. Otherwise show_balloon shows or queues the balloon and the result is true.
bool on_balloon(const ElementWeak& weak, const std::shared_ptr<NotificationBalloon>& balloon) {
    const ElementPtr control = weak.lock();
    if (!control || !balloon) return false;
    const auto icon = notify_icon::icon_of(control);
    if (!icon || balloon->icon.lock() != icon) return false;
    if (!on_primary_bar(control)) return false;
    const auto behavior = tray_bridge::icon_behavior(*icon);
    if (behavior == zq_settings::NotifyIconBehavior::AlwaysHide || behavior == zq_settings::NotifyIconBehavior::Remove)
        return false;
    show_balloon(control, balloon);
    return true;
}

void show_balloon(const ElementPtr& icon_control, const std::shared_ptr<NotificationBalloon>& balloon) {
    auto& slot = thread_balloons();
    // The slot's popup being open decides: a real-time balloon is logged and dropped, any other
    // waits at the back of the queue. An empty slot gives a null control and so goes on to show.
    if (popup_open(slot.current.lock())) {
        if (balloon->realtime) {
            logging::log(logging::debug,
                         fmt::format("NotifyIcon: Dropped real-time notification \"{}\": another one is showing",
                                     balloon->info_title));
        } else {
            slot.queue.push_back({icon_control, balloon});
        }
        return;
    }
    const ElementPtr balloon_control = Element::lookup_name(icon_control, "BalloonControl");
    const ElementPtr border = Element::lookup_name(icon_control, "NotifyIconBorder");
    // Both named parts must exist; if either is missing, the balloon is neither shown nor queued.
    if (!balloon_control || !border) return;
    const auto state = state_of(balloon_control);
    // The slot is claimed before the popup opens, so a later show_balloon sees this control as
    // current.
    slot.current = balloon_control;
    slot.current_state = state;
    slot.current_balloon = balloon;
    state->balloon = balloon;

    // A fresh bag per balloon becomes the data context. Icon is set to null when there are no
    // pixels, and otherwise built from the pixels at 96 DPI.
    const auto bag = xaml::PropertyBag::create();
    bag->set("Title", Value::string(balloon->info_title));
    bag->set("Info", Value::string(balloon->info));
    if (balloon->image && balloon->image->pixels) {
        bag->set("Icon", Value::image_source(xaml::ImageSource::from_pixels(
                             {balloon->image->width, balloon->image->height, 96, balloon->image->pixels})));
    } else {
        bag->set("Icon", Value::null());
    }
    const auto& ids = xaml::PropertyIds::get();
    Element::set_value(balloon_control, ids.framework_element_data_context, xaml::layer::local,
                       Value::from_binding_source(bag));

    const ElementPtr popup = popup_of(balloon_control);
    if (!popup) return;
    const bool was_open = Element::get_bool(popup, ids.popup_is_open);
    // The sound plays only when the popup was closed and the balloon lacks the nosound flag, so
    // replacing an open popup's content is silent.
    if (!was_open && !(balloon->info_flags & niif_nosound)) play_sound();

    Element::set_value(popup, ids.popup_placement_target, xaml::layer::local, Value::from_element(border));
    Element::set_value(popup, ids.popup_placement, xaml::layer::local,
                       Value::enumeration(xaml::EnumType::PlacementMode, placement_custom));
    // Reading order and scale are read once here, while the bar edge is read inside the callback
    // each time the popup is placed.
    const bool rtl = Element::get_value(balloon_control, ids.framework_element_flow_direction).to_text() == "RightToLeft";
    double scale = 1.0;
    if (const auto window = host::host_window_of(border)) scale = (*window)->state()->scale;
    auto callback = std::make_shared<const popup::CustomPlacementCallback>(
        [scale, rtl](std::int32_t w, std::int32_t h, std::int32_t tw, std::int32_t th, double hx, double vy) {
            const auto edge = static_cast<std::int32_t>(zq_settings::read_edge());
            const Corner corner = place_balloon(edge, rtl, scale, w, h, tw, th, hx, vy);
            return popup::ScreenPoint{corner.x, corner.y};
        });
    Element::attachment_or_default<popup::CustomPlacement>(popup)->callback.set(std::move(callback));

    // An already open popup is closed and reopened, since setting IsOpen to true again would leave
    // the value unchanged.
    if (was_open) {
        popup::close_popup(popup);
        popup::open_popup(popup);
    } else {
        Element::set_value(popup, ids.popup_is_open, xaml::layer::local, Value::boolean(true));
    }
    NotifyIcon::send_balloon_event(balloon->icon, BalloonEvent::Shown);

    // Any earlier timer is killed before a new one is armed. A timeout of 0 ms becomes 1 through
    // std::max, and the callback holds the control weakly and the balloon strongly.
    if (const auto timer = std::exchange(state->close_timer, std::nullopt)) dispatcher::kill_timer(*timer);
    const ElementWeak weak = balloon_control;
    state->close_timer = dispatcher::set_timer(std::max<std::uint32_t>(balloon->timeout_ms, 1), false,
                                               [weak, balloon] { on_close_timer(weak, balloon); });
}

// Stops the timer and closes the popup for any balloon control; the slot is freed and the next
// balloon posted only when this control is the current one. No balloon event is sent, and
// state->balloon is kept for callers that report afterwards.
void close(const ElementPtr& balloon_control) {
    const auto state = state_of(balloon_control);
    if (const auto timer = std::exchange(state->close_timer, std::nullopt)) dispatcher::kill_timer(*timer);
    if (const ElementPtr popup = popup_of(balloon_control))
        Element::set_value(popup, xaml::PropertyIds::get().popup_is_open, xaml::layer::local, Value::boolean(false));
    auto& slot = thread_balloons();
    if (slot.current.lock() == balloon_control) {
        slot.current = {};
        slot.current_state = nullptr;
        slot.current_balloon = nullptr;
        dispatcher::post(&show_next_balloon);
    }
}

// Pops entries until one is shown, dropping those with a null balloon, a vanished icon or no
// control on the primary bar. After one show_balloon call it returns, leaving the rest queued.
void show_next_balloon() {
    auto& queue = thread_balloons().queue;
    while (!queue.empty()) {
        QueueEntry entry = std::move(queue.front());
        queue.pop_front();
        const auto icon = entry.balloon ? entry.balloon->icon.lock() : nullptr;
        if (!icon) continue;
        ElementPtr control = entry.icon_control.lock();
        // A bar opened again since: the icon's control on the new bar.
        if (!control || !notify_icon::icon_of(control)) control = notify_icon::attached_control_of(*icon);
        if (!control || !on_primary_bar(control)) continue;
        show_balloon(control, entry.balloon);
        return;
    }
}

// Queued balloons of this control's icon are erased; with no icon nothing is erased. close then
// ends whatever the balloon control shows, sending no event.
void dismiss(const ElementPtr& icon_control) {
    const auto icon = notify_icon::icon_of(icon_control);
    auto& queue = thread_balloons().queue;
    std::erase_if(queue, [&](const QueueEntry& entry) { return icon && entry.balloon->icon.lock() == icon; });
    if (const ElementPtr balloon_control = Element::lookup_name(icon_control, "BalloonControl")) close(balloon_control);
}

// take_pending_balloon is called only after the icon and primary-bar checks pass, so a pending
// balloon stays pending on other bars.
void show_pending(const ElementPtr& icon_control) {
    const auto icon = notify_icon::icon_of(icon_control);
    if (!icon) return;
    if (!on_primary_bar(icon_control)) return;
    if (const auto next = icon->take_pending_balloon()) show_balloon(icon_control, next);
}

// hx and vy are scaled to device pixels, and by default the corner sits w left and h above that
// point. Example with scale 1.5, hx 100, vy 200, w 320, h 120, tw 40, th 40: x0 is 150 and y0 is
// 300. Edge 2 gives (-170, 180); edge 1 gives y 340 with x -170, or -150 when right-to-left; edge
// 0 gives y 180 with x 150, or 110 when right-to-left.
Corner place_balloon(std::int32_t edge, bool rtl, double scale, std::int32_t w, std::int32_t h, std::int32_t tw,
                     std::int32_t th, double hx, double vy) {
    const double x0 = hx * scale;
    const double y0 = vy * scale;
    double x = x0 - w;
    double y = y0 - h;
    switch (edge) {
        case 0: x = rtl ? x0 - tw : x0; break;
        case 1:
            x = rtl ? -x0 : x0 - w;
            y = y0 + th;
            break;
        case 2: x = x0 - w; break;
        // Edge values other than 0, 1 and 2 take this branch.
        default: x = rtl ? -x0 : x0 - w; break;
    }
    return {clamp_truncate(x), clamp_truncate(y)};
}

// Reads the current sound file for app and event from the user's AppEvents scheme under
// HKEY_CURRENT_USER; a missing key or an empty value returns false without playing.
bool play_notification_sound(const std::string& app, const std::string& event) {
    const std::string key = fmt::format("AppEvents\\Schemes\\Apps\\{}\\{}\\.Current", app, event);
    wchar_t buffer[520] = {};
    // RegGetValueW takes the buffer size in bytes: 520 wide characters are 1040 bytes.
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CURRENT_USER, tlx::to_wide(key).c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ,
                     nullptr, buffer, &size) != ERROR_SUCCESS)
        return false;
    if (buffer[0] == 0) return false;
    using PlaySoundFunction = BOOL(WINAPI*)(LPCWSTR, HMODULE, DWORD);
    const auto play = winhelpers::system_function<PlaySoundFunction>("winmm.dll", "PlaySoundW");
    // Also false when winmm.dll or PlaySoundW is unavailable, or when PlaySoundW reports failure.
    return play && play(buffer, nullptr, 0x220003);
}

}  // namespace notify_balloon
