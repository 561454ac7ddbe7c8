#pragma once
// The calendar pop-up of the clock (ClockClickAction 4): one month in a
// Popup beside the clock, written as markup for each month shown
// (calendar_page.h), with the previous and next month, today highlighted
// and a "today" line that returns to the current month. At most one is open
// per UI thread, whichever clock opened it.
//
// It closes on a press outside it (the thread's low-level mouse hook, whose
// subscriber only compares the point with the pop-up's window and posts the
// closing), on Enter or Escape to the clock's window, on a second click on
// the clock, when the clock unloads and when the theme changes. Every close
// removes the mouse-hook subscription (the hook goes with its last
// subscriber) and the key hook; the foreground goes back to the window that
// had it only when the keyboard opened the calendar. Navigation closes and
// opens it again for another month; everything started inside a handler or
// a hook is posted to the dispatcher.

#include <cstdint>
#include <optional>

#include "xaml/tree/tree.h"

typedef struct HWND__* HWND;

namespace calendar {

using xaml::ElementPtr;

// What a closed calendar leaves for opening it again.
struct Closed {
    xaml::ElementWeak clock;
    std::int32_t month_offset = 0;
    bool give_back = false;
    HWND previous_foreground = nullptr;
};

// Opens the month at that offset from the current one beside the clock.
// Callers call it only while no calendar is open. Markup that does not
// parse, or a pop-up window that cannot be made, is logged and opens
// nothing.
void open(const ElementPtr& clock, std::int32_t month_offset, bool give_back, HWND previous_foreground);
// Closes the open calendar, giving the foreground back when both this call
// and the opening allow it; none when none was open.
std::optional<Closed> close(bool give_back);
// A click on the clock: closes an open calendar; else opens the current
// month, unless a press outside closed it less than 400 ms ago (that press
// was this very click).
void toggle(const ElementPtr& clock);
// Closes and opens again at the old offset plus `delta` (relative) or at
// the current month, keeping how it was opened.
void reopen(bool relative, std::int32_t delta);
void close_and_restore();

bool is_open();
// The open calendar's Popup element; none when closed.
ElementPtr popup();
// The open calendar's month offset.
std::int32_t month_offset();
// Whether the open calendar listens to the mouse hook.
bool hooked();

}  // namespace calendar
