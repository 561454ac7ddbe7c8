#pragma once
// The clock control "Tallowin.Controls.Clock": the view "Controls/Clock.xaml"
// shows the theme's "ClockTemplateKey", bound to the control's Now (the
// current local time); its tooltip shows TipText (the long date and the
// further time zones). It changes 15 ms after each full second through a
// one-shot timer aligned anew at every tick; it follows the clock settings
// at once and a change of the user's regional settings (WM_SETTINGCHANGE
// "intl" to its window); a click runs the ClockClickAction, a double click
// opens the date and time control panel.
//
// The clock also owns the UI thread's format of bound dates and times
// (`clock_format::set_thread_format`): ShowClockSeconds, ClockFormat and
// the designator settings change what "t" writes for every binding of the
// thread. Several clocks may live at once, each with its own timer.
//
// What the clock reads of the system (the time, timers, the locale's
// format, the time zones, the two programs it starts) comes through a
// `ClockSystem` that tests replace for their thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock/time_zone_labels.h"
#include "app/presentation/datetime_info.h"
#include "xaml/tree/tree.h"

namespace immersive {
class ClockContext;
}

namespace tray_clock {

using xaml::ElementPtr;

struct ClockSystem {
    // The local time with its offset (`datetime::DateTime::now`).
    std::function<datetime::DateTime()> now;
    // A one-shot dispatcher timer and its end.
    std::function<std::uint64_t(std::uint32_t interval_ms, std::function<void()> callback)> set_timer;
    std::function<void(std::uint64_t id)> kill_timer;
    // GetTickCount.
    std::function<std::uint32_t()> tick_count;
    // The format record of a locale (`DateTimeFormat::from_locale`).
    std::function<datetime::DateTimeFormat(const std::string& locale_name)> read_format;
    ZoneListReader zone_list;
    ZoneTimeReader zone_time;
    // "timedate.cpl" through the shell.
    std::function<void()> open_date_time_settings;
    // The ClockClickAction (`immersive::show_clock_flyout_or_action_center`).
    std::function<void(immersive::ClockContext& clock, bool& handled)> click;

    static ClockSystem current();
};

// The calling thread's system: the one set for it, else the real one.
const ClockSystem& system();
// Replaces the calling thread's system (none puts the real one back).
void set_thread_system(std::optional<ClockSystem> system);

// Registers the control's constructor for "Tallowin.Controls.Clock" (once
// per UI thread, after `app_types::register_all`).
void register_type();

// The keyboard's click (Enter or Space in the bar's keyboard mode): with
// ClockClickAction 4 it opens the calendar (giving it back the foreground
// window of now when it closes) or closes it; else it runs the click
// action as a click would.
void perform_click(const ElementPtr& clock);

// The message-hook answer to WM_SETTINGCHANGE: whether its lParam points at
// the text "intl" (five UTF-16 units with the NUL, read with a guarded
// read: a null or unreadable pointer, or text from another program that is
// not "intl", answers false).
bool names_intl(std::intptr_t lparam);

// What tests and the bar's snapshot read of a clock.
struct ClockProbe {
    bool loaded = false;
    bool ticking = false;  // a tick timer is armed
    bool hooked = false;   // the "intl" hook is on its window
    bool subscribed = false;
    std::vector<SelectedTimeZone> zones;
};
ClockProbe probe(const ElementPtr& clock);

}  // namespace tray_clock
