// Messages to icon owners in the form of their notify-icon version, the
// quick-settings shortcut, and balloons.

#include <windows.h>

#include <fmt/format.h>

#include "base/logging.h"
#include "shell/tray/tray.h"
#include "shell/tray/tray_internal.h"
#include "shell/runtime/winhelpers.h"

namespace tray {

namespace {

// Per-thread replacement for the key press in press_chord; while it is null,
// winhelpers::send_key_chord presses the keys instead.
thread_local KeyChordSender chord_sender = nullptr;

void press_chord(const std::vector<std::uint16_t>& keys) {
    if (chord_sender) {
        chord_sender(keys);
    } else {
        winhelpers::send_key_chord(keys);
    }
}

// Notify codes sent to icon owners. send_balloon_event adds a BalloonEvent value to
// nin_balloonshow, so the order of that enum's values decides which code is sent.
constexpr std::uint32_t wm_mousemove = 0x200, wm_mouseleave = 0x2A3, wm_contextmenu = 0x7B,
                        nin_select = 0x400, nin_balloonshow = 0x402, nin_popupclose = 0x407;

struct ButtonCodes {
    std::uint32_t down, up, double_click;
};

// Returns the down, up and double-click codes of one button. Middle, and any value outside the
// three enumerators, falls through to the last triple.
ButtonCodes codes_of(MouseButton button) {
    switch (button) {
        case MouseButton::Left: return {0x201, 0x202, 0x203};
        case MouseButton::Right: return {0x204, 0x205, 0x206};
        case MouseButton::Middle: break;
    }
    return {0x207, 0x208, 0x209};
}

// The balloon picture chosen by the low four bits of the info flags.
std::optional<icons::IconBitmap> balloon_picture(const NotifyIconData& data) {
    // LoadIconW with a null instance loads a stock system icon. A null handle or -1 gives no
    // picture rather than a conversion.
    auto system_icon = [](LPCWSTR id) -> std::optional<icons::IconBitmap> {
        const HICON icon = LoadIconW(nullptr, id);
        if (!icon || icon == reinterpret_cast<HICON>(-1)) return std::nullopt;
        return icons::icon_to_bgra(icon);
    };
    switch (data.info_flags & 0xF) {
        case 1: return system_icon(IDI_INFORMATION);
        case 2: return system_icon(IDI_WARNING);
        case 3: return system_icon(IDI_ERROR);
        case 4: {
            // Flag value 4 uses the balloon's own icon and falls back to the notify icon's main
            // icon.
            const HICON icon = data.balloon_icon ? data.balloon_icon : data.icon;
            if (!icon) return std::nullopt;
            return icons::icon_to_bgra(icon);
        }
        default: return std::nullopt;
    }
}

// Gives the user's message-duration setting in milliseconds, or 5 seconds if the query fails; for
// example, 5 seconds becomes 5000.
std::uint32_t message_duration_ms() {
    ULONG seconds = 5;
    if (!SystemParametersInfoW(SPI_GETMESSAGEDURATION, 0, &seconds, 0)) seconds = 5;
    return static_cast<std::uint32_t>(seconds) * 1000;
}

}  // namespace

// This only affects the calling thread, because chord_sender is thread_local. Passing nullptr
// brings back the real key press.
void set_key_chord_sender_for_thread(KeyChordSender sender) {
    chord_sender = sender;
}

}  // namespace tray

void NotifyIcon::send_raw(std::uintptr_t wparam, std::intptr_t lparam) const {
    SendNotifyMessageW(owner_window_, callback_message_, wparam, lparam);
}

// Version 4 owners get the anchor as wparam and lparam packed as uid in the high word and code in
// the low word; uid 3 with code 0x202 gives 0x00030202. Other versions get uid as wparam and the
// bare code as lparam.
void NotifyIcon::send_event(std::uint32_t code, std::uint32_t anchor) const {
    if (version_ == 4) {
        const auto packed = static_cast<std::int32_t>((uid_ << 16) | code);
        send_raw(anchor, packed);
    } else {
        send_raw(uid_, code);
    }
}

// Decides whether a click belongs to the system's quick-settings flyout rather than to the owner.
// Builds below 22000 never qualify. Up to 22620 the network, power and volume icons are handled
// and true is returned. Later builds handle only volume, pressing the chord but returning false so
// the owner still gets the click. With press false nothing is sent.
bool NotifyIcon::open_quick_settings(bool press) {
    const auto owner = area();
    const auto version = owner ? owner->windows_version() : winhelpers::windows_version();
    if (version.major < 10 || version.build < 22000) return false;
    const std::string guid = guid_text();
    bool handled = false;
    bool answer = false;
    if (version.build <= 22620) {
        handled = guid == tray::network_guid || guid == tray::power_guid || guid == tray::volume_guid;
        answer = handled;
    } else {
        handled = guid == tray::volume_guid;
    }
    if (handled && press) tray::press_chord({0x5B, 0x41});  // Win+A
    return answer;
}

// Lets the owner's process take the foreground before notifying it. A right press never goes to
// quick settings. A second press within double_click_ms becomes a double-click and clears the
// record, and a negative elapsed time counts as within. With a 500 ms limit, presses at 0, 300 and
// 400 ms give down, double-click, down.
void NotifyIcon::send_mouse_down(MouseButton button, std::uint32_t anchor, std::uint32_t double_click_ms) {
    DWORD pid = 0;
    GetWindowThreadProcessId(owner_window_, &pid);
    AllowSetForegroundWindow(pid);
    if (button != MouseButton::Right && open_quick_settings(false)) return;

    const auto codes = tray::codes_of(button);
    // Keeps one last-press record per button, indexed by the enum value.
    auto& last = last_press_[static_cast<std::size_t>(button)];
    const auto now = tray::now();
    std::uint32_t code = codes.down;
    if (!last) {
        last = now;
    } else {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - *last).count();
        if (elapsed < 0 || static_cast<std::uint64_t>(elapsed) <= double_click_ms) {
            code = codes.double_click;
            last.reset();
        } else {
            last = now;
        }
    }
    send_event(code, anchor);
}

// The up code is always sent first. A left click then adds a select notice and a right click a
// context-menu request, both only for versions 3 and 4. When a left or middle click opens quick
// settings, the owner gets nothing.
void NotifyIcon::send_mouse_up(MouseButton button, std::uint32_t anchor) {
    logging::log(logging::debug,
                 fmt::format("NotifyIcon: {} mouse button clicked: {}", mouse_button_name(button), tip_));
    const auto codes = tray::codes_of(button);
    switch (button) {
        case MouseButton::Left:
            if (open_quick_settings(true)) return;
            send_event(codes.up, anchor);
            if (version_ == 3) send_raw(uid_, tray::nin_select);
            if (version_ == 4) send_event(tray::nin_select, anchor);
            break;
        case MouseButton::Middle:
            if (open_quick_settings(true)) return;
            send_event(codes.up, anchor);
            break;
        case MouseButton::Right:
            send_event(codes.up, anchor);
            if (version_ == 3) send_raw(uid_, tray::wm_contextmenu);
            if (version_ == 4) send_event(tray::wm_contextmenu, anchor);
            break;
    }
}

// Nothing is sent once check_owner_gone returns true.
void NotifyIcon::send_mouse_move(std::uint32_t anchor) {
    if (check_owner_gone()) return;
    send_event(tray::wm_mousemove, anchor);
}

// Version 4 owners also get a popup-close after the leave.
void NotifyIcon::send_mouse_leave(std::uint32_t anchor) {
    if (check_owner_gone()) return;
    send_event(tray::wm_mouseleave, anchor);
    if (version_ == 4) send_event(tray::nin_popupclose, anchor);
}

// Reports through a weak pointer and logs if the icon has already gone. For version 4, wparam is 0
// rather than an anchor, and lparam packs uid above the code.
void NotifyIcon::send_balloon_event(const std::weak_ptr<NotifyIcon>& weak_icon, BalloonEvent event) {
    const auto icon = weak_icon.lock();
    if (!icon) {
        logging::log(logging::error, "NotificationBalloon: NotifyIcon is null");
        return;
    }
    const std::uint32_t code = tray::nin_balloonshow + static_cast<std::uint32_t>(event);
    if (icon->version_ == 4) {
        icon->send_raw(0, static_cast<std::int32_t>((icon->uid_ << 16) + code));
    } else {
        icon->send_raw(icon->uid_, code);
    }
}

namespace tray {

namespace {

// Removes balloons whose age has reached their timeout. One that arrived 5000 ms ago with a 5000
// ms timeout is dropped.
void drop_expired(std::vector<std::shared_ptr<NotificationBalloon>>& pending) {
    const auto now = tray::now();
    std::erase_if(pending, [&](const auto& old) {
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - old->arrived).count();
        return age >= static_cast<std::int64_t>(old->timeout_ms);
    });
}

}  // namespace

}  // namespace tray

// Gives the oldest balloon still unexpired and removes it from the queue, or null when none is
// left.
std::shared_ptr<NotificationBalloon> NotifyIcon::take_pending_balloon() {
    tray::drop_expired(pending_balloons_);
    if (pending_balloons_.empty()) return nullptr;
    auto oldest = std::move(pending_balloons_.front());
    pending_balloons_.erase(pending_balloons_.begin());
    return oldest;
}

// An empty info text is a dismissal: the icon's queued balloons are cleared and BalloonDismissed
// is raised.
void NotificationArea::show_balloon(const tray::NotifyIconData& data, const std::shared_ptr<NotifyIcon>& icon) {
    if (data.info.empty()) {
        icon->pending_balloons_.clear();
        icon->raise_property_changed("BalloonDismissed");
        return;
    }
    const auto requested = static_cast<std::int32_t>(data.timeout_or_version);
    auto balloon = std::make_shared<NotificationBalloon>();
    balloon->info = data.info;
    balloon->info_title = data.info_title;
    balloon->arrived = tray::now();
    balloon->icon = icon;
    balloon->image = tray::balloon_picture(data);
    balloon->info_flags = data.info_flags;
    // The field is read as signed, so only requests of 1000 ms or more are kept; 999 or a negative
    // value uses the system duration instead.
    balloon->timeout_ms = requested > 999 ? static_cast<std::uint32_t>(requested) : tray::message_duration_ms();
    balloon->realtime = (data.flags & tray::nif_realtime) != 0;
    logging::log(logging::debug, fmt::format("NotificationArea: Received notification \"{}\" for {}",
                                             balloon->info_title, icon->tip()));

    // Every viewer in the snapshot is called even after one has shown the balloon, because the
    // call sits left of ||. The result says whether any of them did.
    auto offer = [&](const tlx::SubscriberList<BalloonViewer>& subscribers) {
        bool shown = false;
        for (const auto& viewer : subscribers.snapshot()) shown = (*viewer)(balloon) || shown;
        return shown;
    };
    // Area-wide viewers are offered the balloon first, then the icon's own. Only when none shows
    // it does the code go on.
    if (offer(balloon_subscribers_)) return;
    if (offer(icon->balloon_subscribers_)) return;

    // Real-time balloons are never queued for later.
    if (balloon->realtime) {
        logging::log(logging::debug,
                     fmt::format("NotificationArea: Dropped real-time notification \"{}\": no place to show it now",
                                 balloon->info_title));
        return;
    }
    auto& pending = icon->pending_balloons_;
    tray::drop_expired(pending);
    pending.push_back(std::move(balloon));
    // Only the newest five are kept; with 7 queued, the two oldest are erased.
    constexpr std::size_t max_pending = 5;
    if (pending.size() > max_pending)
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pending.size() - max_pending));
}
