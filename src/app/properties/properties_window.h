#pragma once
// The properties window: the settings dialog, at most one per UI thread.
//
// `PropertiesWindow::open` builds the window element of the program's type
// "Tallowin.PropertiesWindow" from its view, fills the lists that have no
// binding, gives all tabs one size, selects the remembered tab and follows
// the settings; the caller shows it. `open_or_raise` is what the bar's menu
// runs: it brings an open window to the front, else opens and shows a new
// one on the bar's screen. Closing the host ends the record's timers and
// subscription and empties the thread's slot, so the next request builds a
// new window.
//
// Every callback (handlers, the settings subscriber, the closed callback)
// holds a weak link to the record and does nothing once it is gone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/presentation/time_zones.h"
#include "base/result.h"
#include "shell/runtime/screens.h"
#include "xaml/tree/tree.h"
#include "xaml/window/top_level_window.h"

struct AppServices;

class PropertiesWindow {
public:
    screens::Screen screen;
    host::TopLevelWindowPtr window;
    xaml::ElementPtr root;
    std::shared_ptr<AppServices> services;
    // The opening bar's scale (DPI / 96) when the window opened.
    double scale = 1;
    std::optional<std::uint64_t> settings_subscription;
    std::optional<std::uint64_t> themes_timer;
    // The theme names last put into the theme combo box, for the poll.
    std::vector<std::string> themes;
    // The zones behind the two time-zone combo boxes: item i + 1 is zone i,
    // item 0 is "(None)".
    std::vector<datetime::TimeZoneEntry> time_zones;
    // Whether the lists hold the zones (they wait for the read otherwise).
    bool time_zones_filled = false;

    // Builds, binds and fills the window; does not show it. A window that
    // cannot be made is the error.
    static tlx::Result<std::shared_ptr<PropertiesWindow>> open(const std::shared_ptr<AppServices>& services,
                                                               const screens::Screen& screen, double scale);

    // Looks at the themes again and brings the theme combo box up to date
    // when they changed (the themes-folder timer's tick).
    static void poll_themes_folder(const std::shared_ptr<PropertiesWindow>& window);

    // Keeps the window inside the work area of its screen, 10 logical units
    // from its edges where there is room, and centred on it.
    static void fit_to_screen(const std::shared_ptr<PropertiesWindow>& window);
    // Its part that does not depend on the window's size: the root's size
    // limits from the work area. Set before the window's first pass, so that
    // the pass lays it out at the size it keeps.
    static void limit_to_screen(const std::shared_ptr<PropertiesWindow>& window);

    // The about line of the Advanced tab: the group's heading and the
    // version, in the current language.
    static void update_about(const std::shared_ptr<PropertiesWindow>& window);

    // The two previews of the bar as tall as the theme's bar (and its extra
    // thickness while the bar is unlocked).
    static void update_previews(const std::shared_ptr<PropertiesWindow>& window);

    // Fills both time-zone combo boxes with "(None)" and the system's zones,
    // then selects the zones of the settings.
    static void fill_time_zones(const std::shared_ptr<PropertiesWindow>& window,
                                std::vector<datetime::TimeZoneEntry> zones);
    // The zones' read has ended: lists still waiting for them are filled
    // (and the tabs measured again); nothing for lists already filled.
    static void time_zones_read(const std::shared_ptr<PropertiesWindow>& window);
    // Selects the zones of ClockTimeZone1 and ClockTimeZone2 ("(None)" for a
    // zone the list lacks) without writing the settings back.
    static void select_time_zones(const std::shared_ptr<PropertiesWindow>& window);
    // After a language change: the first entry of filled time-zone lists
    // says "(None)" in the new language; the zones and choices stay.
    static void name_no_time_zone(const std::shared_ptr<PropertiesWindow>& window);
    // The zone a time-zone combo box's selection stands for: empty for
    // "(None)" or no selection.
    static std::string zone_at(const std::shared_ptr<PropertiesWindow>& window, const xaml::Value& selected_index);

    // Gives every named element of the window (those on tabs never shown
    // too) whose name has a "tip_" text in the language dictionary a
    // wrapping tooltip of that text; a list or slider gets it on its row.
    // Run again, it replaces the tooltips it made and leaves others alone.
    static void apply_tooltips(const xaml::ElementPtr& root);

    // Tells the user, in a box owned by the window, that Win+number stays
    // with the bar until they sign out.
    static void show_hotkey_warning(const std::shared_ptr<PropertiesWindow>& window);

    // One step of the snapshot walk: steps 0 to 3 select that tab and, from
    // posted work, lay the window out and save it as "<name>-props-<step>",
    // then take the next step; step 4 selects the first tab again, opens the
    // notification-area window and posts its capture as "<name>-notify".
    // The walk's tab switches are not remembered as the user's last tab; it
    // stops when the window closes meanwhile. `hold` is kept until the walk
    // is over (its last capture written, or the walk stopped).
    static void defer_action(const std::shared_ptr<PropertiesWindow>& window, const xaml::ElementPtr& tab_control,
                             const std::string& name, int step, std::shared_ptr<const void> hold = nullptr);

    // The view's handlers by name; names the window does not answer yet are
    // logged and do nothing.
    static void run_handler(const std::shared_ptr<PropertiesWindow>& window, std::string_view handler,
                            const xaml::ElementPtr& sender, xaml::EventArgs& args);
};

namespace properties_window {

// The thread's open window; none when no window is open.
std::shared_ptr<PropertiesWindow> open_window();

// Whether code is filling or selecting the time-zone lists: their selection
// changes then say nothing about the user's choice.
bool filling_lists();
// Marks the time-zone lists as filled by code while it lives.
class FillingLists {
public:
    FillingLists();
    ~FillingLists();
    FillingLists(const FillingLists&) = delete;
    FillingLists& operator=(const FillingLists&) = delete;

private:
    bool was_;
};

// The list the time-zone lists are filled from: the system's
// (`datetime::system_zone_list`) unless a test gave the thread another.
datetime::ZoneListOnce& zone_list();
void set_zone_list_for_thread(datetime::ZoneListOnce* list);

// The bar's "Properties" command: the open window comes to the front, else a
// new one opens on the screen and scale given and is shown. False when no
// window could be made.
bool open_or_raise(const std::shared_ptr<AppServices>& services, const screens::Screen& screen, double scale);

// Gives every tab page the width of the widest and the height of the
// tallest, so that switching tabs never resizes the window, and keeps the
// bar below the tabs from widening it. Switches tabs while it measures; the
// remembered tab does not follow those switches.
void equalize_tabs(const xaml::ElementPtr& root);

// A combo box (without a Width of its own) whose widest text item does not
// fit its width gets that much MinWidth: the text with the combo box's font,
// its padding, the drop-down button (`scroll_bar_width`) and 1; one that
// fits gets MinWidth 0. Other elements are left alone.
void fit_combo_width(const xaml::ElementPtr& element, double scroll_bar_width);

// Sets the property's local value unless the local layer holds that number
// already.
void set_length_if_changed(const xaml::ElementPtr& element, xaml::PropertyId property, double value);

// Size limits and position on one axis of the work area (logical units).
struct AxisFit {
    double limit = 0;     // the largest size: 20 less than the work area, or all of a small one
    double position = 0;  // where the window starts
};
// `start` and `end` bound the work area, `size` is the window's size.
AxisFit fit_axis(double start, double end, double size);

}  // namespace properties_window
