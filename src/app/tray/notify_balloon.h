#pragma once
// Balloons of tray icons: one at a time on the UI thread, in a popup beside
// the icon on the primary screen's bar, with the notification sound, closed
// by its time-out, its close button, a click or its owner, which learns what
// became of it through the balloon callback messages. Balloons that arrive
// while one shows wait in a queue; real-time ones are dropped instead.
//
// The balloon control ("Tallowin.Controls.NotifyBalloon") lives inside each
// tray-icon control as "BalloonControl".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/tray/tray.h"
#include "xaml/tree/tree.h"

namespace notify_balloon {

struct NotifyBalloonState {
    std::shared_ptr<NotificationBalloon> balloon;
    std::optional<std::uint64_t> close_timer;
};

void register_type();
// The balloon control leaves the bar (its bar closes, its icon leaves the
// list): a balloon it shows ends, its owner is told it was hidden, and the
// next queued balloon follows.
void on_leaving(const xaml::ElementPtr& balloon_control);

// The tray-icon control's balloon subscriber: true when it took the balloon.
bool on_balloon(const xaml::ElementWeak& icon_control, const std::shared_ptr<NotificationBalloon>& balloon);
// Shows the balloon from the icon control, or queues it while another shows.
void show_balloon(const xaml::ElementPtr& icon_control, const std::shared_ptr<NotificationBalloon>& balloon);
// The owner emptied its balloon text: its queued balloons go and the one the
// control shows closes, without any message.
void dismiss(const xaml::ElementPtr& icon_control);
// Shows the icon's oldest pending balloon that has not timed out.
void show_pending(const xaml::ElementPtr& icon_control);

// Closes the balloon control's popup; when it showed the current balloon,
// the next queued one follows from posted work.
void close(const xaml::ElementPtr& balloon_control);
void show_next_balloon();

// The popup's corner relative to the icon, by the bar's edge and reading
// order (device pixels).
struct Corner {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
Corner place_balloon(std::int32_t edge, bool rtl, double scale, std::int32_t w, std::int32_t h, std::int32_t tw,
                     std::int32_t th, double hx, double vy);

// The queue's length and the control that shows the current balloon.
std::size_t queued();
xaml::ElementPtr current_control();

// Plays the sound the user chose for the event; false when none is set or
// it cannot be played.
bool play_notification_sound(const std::string& app, const std::string& event);
// Tests replace the sound player for the calling thread (null restores the
// system's); it gets the application and event names.
using SoundPlayer = void (*)();
void set_sound_player_for_thread(SoundPlayer player);

}  // namespace notify_balloon
