// The calendar pop-up.

#include "app/clock/calendar.h"

#include <windows.h>

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "app/clock/calendar_page.h"
#include "app/clock/clock.h"
#include "app/presentation/clock_format.h"
#include "app/presentation/culture.h"
#include "app/presentation/datetime_format.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/mouse_hook.h"
#include "shell/runtime/winhelpers.h"
#include "xaml/markup/node.h"
#include "xaml/popup/popup_element.h"
#include "xaml/styling/apply.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/host_window.h"
#include "xaml/window/presentation.h"

namespace calendar {

namespace {

using xaml::Element;
using xaml::Value;

// Everything one open calendar holds. It lives in the thread's slot and is taken out whole by
// close, which undoes each subscription and hook recorded here. month_offset counts months from
// today's month. The clock is held weakly, so reopen can find it only if it still exists.
// host_hook_id means something only when host_window was set.
struct CalendarState {
    std::optional<mouse_hook::Token> mouse_subscription;
    bool give_back = false;
    HWND previous_foreground = nullptr;
    ElementPtr popup;
    xaml::ElementWeak clock;
    std::uint64_t host_hook_id = 0;
    xaml::WeakRc<host::HostWindow> host_window;
    std::int32_t month_offset = 0;
    std::optional<std::uint64_t> settings_token;
};

// open is empty whenever no calendar is shown on this thread.
struct ThreadSlot {
    std::optional<CalendarState> open;
    // When a press outside last closed the calendar (GetTickCount).
    std::uint32_t last_close = 0;
};

// Each calling thread gets its own slot, so a calendar's state belongs to the thread that opened
// it.
ThreadSlot& slot() {
    static tlx::PerThread<ThreadSlot> slots;
    return slots.get_or_leaked();
}

// A press on the clock lies outside the pop-up, so the mouse hook closes the calendar and stamps
// last_close. The clock's own toggle for that same click then arrives within 400 ms and is
// ignored, instead of reopening the calendar.
constexpr std::uint32_t reopen_guard_ms = 400;

// ---- the page of a month ----

std::string month_name(const std::string& locale, std::int32_t month) {
    // Months 1 to 12 map to CAL_SMONTHNAME1 up to CAL_SMONTHNAME12; March, for example, uses
    // CAL_SMONTHNAME3. The returned count includes the terminator, so anything under 2 (a failure,
    // or an empty name) falls back to the month's number.
    wchar_t buffer[80] = {};
    const std::wstring name = tlx::to_wide(locale);
    if (GetCalendarInfoEx(name.c_str(), CAL_GREGORIAN, nullptr, CAL_SMONTHNAME1 + month - 1, buffer, 80, nullptr) < 2)
        return std::to_string(month);
    return tlx::to_utf8_until_nul(buffer, 80);
}

// Only the year, month, day 1 and its weekday are filled in. This is enough for the title, which
// uses the "Y" format.
datetime::DateTime first_of(Month month) {
    datetime::DateTime date;
    date.year = month.year;
    date.month = month.month;
    date.day = 1;
    date.day_of_week = day_of_week(month.year, month.month, 1);
    return date;
}

// The order of the colours must follow the fields of Colours, because the braces fill them by
// position.
Colours system_colours() {
    const auto colour = [](int index) { return colour_text(static_cast<std::uint32_t>(GetSysColor(index))); };
    return {colour(COLOR_WINDOW),         colour(COLOR_WINDOWTEXT),     colour(COLOR_GRAYTEXT), colour(COLOR_HIGHLIGHT),
            colour(COLOR_HIGHLIGHTTEXT), colour(COLOR_WINDOWFRAME), colour(COLOR_BTNFACE)};
}

// Builds one page: today from the clock system, the month shifted by month_offset, the title and
// today line in the locale's format, the weekday headers rotated to the locale's first day, and
// the cells of the grid.
Page page_for(std::int32_t month_offset) {
    const tray_clock::ClockSystem& system = tray_clock::system();
    const datetime::DateTime today = system.now();
    const Month shown = month_at_offset({today.year, today.month}, month_offset);
    const std::string locale = clock_format::user_locale_name();
    const datetime::DateTimeFormat format = system.read_format(locale);

    Page page;
    page.placement = std::string(placement_word(zq_settings::read_edge()));
    if (datetime::is_gregorian_calendar(format.calendar_type)) {
        page.title = datetime::format(first_of(shown), "Y", format);
        page.today_text = datetime::format(today, "D", format);
    } else {
        // The locale's own calendar would number the days differently from
        // the grid: the Gregorian names are written out instead.
        page.title = month_name(locale, shown.month) + " " + std::to_string(shown.year);
        // The % 7 keeps the index inside the seven day names.
        page.today_text = fmt::format("{}, {} {} {}", format.day_names[static_cast<std::size_t>(today.day_of_week % 7)],
                                      month_name(locale, today.month), today.day, today.year);
    }
    page.colours = system_colours();

    const std::string first_day_text = culture::locale_info(locale, LOCALE_IFIRSTDAYOFWEEK);
    // When the locale gives no answer, nullopt is passed so that first_day_of_week chooses its
    // default.
    const std::int32_t first_day =
        first_day_of_week(first_day_text.empty() ? std::nullopt : std::optional<std::string_view>(first_day_text));
    std::array<std::string, 7> shortest;
    // The array starts at Sunday. The locale's seventh shortest name (Sunday) goes first, followed
    // by its first to sixth names (Monday to Saturday).
    shortest[0] = culture::locale_info(locale, LOCALE_SSHORTESTDAYNAME7);
    for (std::uint32_t i = 0; i < 6; ++i) shortest[i + 1] = culture::locale_info(locale, LOCALE_SSHORTESTDAYNAME1 + i);
    const std::array<std::string, 7> names = weekday_headers(shortest, format.abbreviated_day_names);
    // Rotates the headers to begin at the first day. With first_day 1, for example, the headers
    // are names[1] to names[6], and names[0] comes last.
    for (std::size_t i = 0; i < 7; ++i) page.headers[i] = names[(static_cast<std::size_t>(first_day) + i) % 7];
    page.cells = month_cells(shown, first_day, today.year, today.month, today.day);
    return page;
}

// ---- handlers and hooks ----

void run_handler(std::string_view handler, const ElementPtr&, xaml::EventArgs& args) {
    // Each action is posted rather than run here, because reopen discards the pop-up whose handler
    // is still running. Any handler other than Next or Previous returns to today's month.
    args.handled = true;
    if (handler == "Next")
        dispatcher::post([] { reopen(true, 1); });
    else if (handler == "Previous")
        dispatcher::post([] { reopen(true, -1); });
    else
        dispatcher::post([] { reopen(false, 0); });
}

std::optional<std::intptr_t> on_host_message(unsigned message, std::uintptr_t key) {
    // Only key presses while a calendar is open are taken. Returning 0 marks them as handled, and
    // nullopt leaves every other message to the host.
    if (message != WM_KEYDOWN || !slot().open) return std::nullopt;
    switch (key) {
    case VK_RETURN:
    case VK_ESCAPE: dispatcher::post(&close_and_restore); return 0;
    case VK_PRIOR:
    case VK_LEFT: dispatcher::post([] { reopen(true, -1); }); return 0;
    case VK_NEXT:
    case VK_RIGHT: dispatcher::post([] { reopen(true, 1); }); return 0;
    case VK_HOME: dispatcher::post([] { reopen(false, 0); }); return 0;
    default: return std::nullopt;
    }
}

// The low-level mouse hook's subscriber: it runs for every mouse event of
// the desktop while the calendar is open, so it only compares and posts.
bool on_mouse_event(HWND popup_window, const mouse_hook::MouseEvent& event) {
    // Only button presses count; moves, releases and wheel events go through untouched. Every path
    // returns false.
    switch (event.message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN: break;
    default: return false;
    }
    RECT r{};
    // A press inside the pop-up's rectangle is ignored; the right and bottom edges are exclusive.
    // If GetWindowRect fails, the press is treated as outside and the calendar closes.
    if (GetWindowRect(popup_window, &r) && event.x >= r.left && event.x < r.right && event.y >= r.top &&
        event.y < r.bottom)
        return false;
    // The stamp is set before posting, so toggle's guard sees it even when the clock's click is
    // handled before the close runs.
    slot().last_close = tray_clock::system().tick_count();
    dispatcher::post(&close_and_restore);
    return false;
}

// Takes the pop-up element out of the clock's owned content for good.
// The pop-up opens beside the clock, past the bar's edge: on a bar of more
// rows the clock stands in the middle of the bar, and a pop-up beside the
// clock itself would cover the icons in the rows beside it.
void move_off_the_bar(const ElementPtr& popup, const ElementPtr& clock) {
    const auto window = host::host_window_of(clock);
    const auto clock_rect = host::element_screen_rect(clock);
    RECT bar{};
    if (!window || !clock_rect || !GetWindowRect((*window)->hwnd(), &bar)) return;
    // Dividing by the scale turns screen pixels into the units the property takes. A scale of zero
    // or below is treated as 1.
    const double scale = (*window)->state()->scale > 0 ? (*window)->state()->scale : 1.0;
    const auto& ids = xaml::PropertyIds::get();
    const auto offset = [&](xaml::PropertyId property, LONG pixels) {
        Element::set_value(popup, property, xaml::layer::local, Value::number(pixels / scale));
    };
    // Each case measures from the clock's edge to the bar's outer edge. For a bottom bar (the
    // default case) with top 1040 and clock top 1060, the offset is -20 pixels, or -10 at scale 2.
    // The default also covers any edge not listed.
    switch (zq_settings::read_edge()) {
    case zq_settings::AppBarEdge::Left: offset(ids.popup_horizontal_offset, bar.right - clock_rect->right); break;
    case zq_settings::AppBarEdge::Right: offset(ids.popup_horizontal_offset, bar.left - clock_rect->left); break;
    case zq_settings::AppBarEdge::Top: offset(ids.popup_vertical_offset, bar.bottom - clock_rect->bottom); break;
    default: offset(ids.popup_vertical_offset, bar.top - clock_rect->top); break;
    }
}

// Used both when open fails after building and by close. It cuts the pop-up from its logical
// parent and disconnects its subtree.
void discard(const ElementPtr& popup) {
    Element::set_logical_parent(popup, nullptr);
    Element::disconnect_subtree(popup);
}

}  // namespace

void open(const ElementPtr& clock, std::int32_t month_offset, bool give_back, HWND previous_foreground) {
    // Opening is a no-op while a calendar is already open. The slot is filled only at the very
    // end, so a failure part-way leaves it empty.
    if (slot().open) return;
    const std::string markup = page_markup(page_for(month_offset));
    tlx::Result<xaml::ParsedXaml> parsed = node::parse_xaml(markup);
    if (!parsed) {
        logging::log(logging::error, "Calendar: " + parsed.error().message);
        return;
    }
    xaml::ApplyContext context;
    context.connector = std::make_shared<xaml::FreeCodeBehindConnector>(&run_handler);
    context.layer = xaml::layer::local;
    // If no element is built, nothing is logged and nothing is left behind.
    const ElementPtr popup = apply::build_owned_element(parsed->root, clock, context);
    if (!popup) return;
    Element::set_value(popup, xaml::PropertyIds::get().popup_placement_target, xaml::layer::local,
                       Value::from_element(clock));
    move_off_the_bar(popup, clock);
    popup::open_popup(popup);
    const host::HostWindowPtr window = popup::window_of_popup(popup);
    if (!window) {
        logging::log(logging::error, "Calendar: the pop-up window could not be made");
        discard(popup);
        return;
    }

    CalendarState state;
    state.give_back = give_back;
    state.previous_foreground = previous_foreground;
    state.popup = popup;
    state.clock = clock;
    state.month_offset = month_offset;
    // Without the hook the calendar stays open; presses outside do not close it.
    state.mouse_subscription = mouse_hook::add_subscriber(
        [hwnd = window->hwnd()](const mouse_hook::MouseEvent& event) { return on_mouse_event(hwnd, event); });
    if (const auto clock_window = host::host_window_of(clock)) {
        // The hook goes on the clock's host window, so keys pressed there reach on_host_message.
        // Its id is kept so that close can remove it.
        state.host_hook_id = host::HostWindow::add_message_hook(
            *clock_window, [](const host::HostWindowPtr&, unsigned message, std::uintptr_t wparam, std::intptr_t) {
                return on_host_message(message, wparam);
            });
        state.host_window = *clock_window;
    }
    // A new theme closes it: nothing of it outlives the bar it belonged to.
    state.settings_token = zq_settings::subscribe([](zq_settings::SettingId code) {
        if (code == zq_settings::SettingId::Theme) dispatcher::post(&close_and_restore);
    });
    slot().open = std::move(state);
}

std::optional<Closed> close(bool give_back) {
    // The slot is emptied first, so is_open or a second close during the teardown sees the
    // calendar closed. Closing when nothing is open returns nullopt.
    std::optional<CalendarState> taken = std::exchange(slot().open, std::nullopt);
    if (!taken) return std::nullopt;
    popup::close_popup(taken->popup);
    discard(taken->popup);
    // If the clock's host window is already gone, there is no hook left to remove.
    if (const host::HostWindowPtr window = taken->host_window.lock())
        host::HostWindow::remove_message_hook(window, taken->host_hook_id);
    // The focus goes back only if both this caller and the opener asked for it, and only if the
    // saved window still exists.
    if (give_back && taken->give_back && taken->previous_foreground && IsWindow(taken->previous_foreground)) {
        // The key lets this program hand the foreground on.
        winhelpers::send_key_chord({0xE8});
        SetForegroundWindow(taken->previous_foreground);
    }
    if (taken->mouse_subscription) mouse_hook::remove_subscriber(*taken->mouse_subscription);
    if (taken->settings_token) zq_settings::unsubscribe(*taken->settings_token);
    // Carries what reopen needs to build the next page in the same way.
    return Closed{taken->clock, taken->month_offset, taken->give_back, taken->previous_foreground};
}

void toggle(const ElementPtr& clock) {
    if (is_open()) {
        close(true);
        return;
    }
    // Example: a close at 10,000 ms followed by a toggle at 10,250 gives 250 < 400, so the
    // calendar stays shut.
    if (tray_clock::system().tick_count() - slot().last_close < reopen_guard_ms) return;
    open(clock, 0, false, nullptr);
}

void reopen(bool relative, std::int32_t delta) {
    // Closing without giving focus back keeps it on the calendar. The saved give_back and
    // previous_foreground pass on to the new one, so its final close can still hand the focus
    // back. For example, an offset of 2 with a delta of -1 reopens at 1.
    const std::optional<Closed> closed = close(false);
    if (!closed) return;
    const ElementPtr clock = closed->clock.lock();
    if (!clock) return;
    open(clock, relative ? closed->month_offset + delta : 0, closed->give_back, closed->previous_foreground);
}

void close_and_restore() { close(true); }

bool is_open() { return slot().open.has_value(); }

ElementPtr popup() { return slot().open ? slot().open->popup : nullptr; }

std::int32_t month_offset() { return slot().open ? slot().open->month_offset : 0; }

// This is false once the calendar is closed, and also while it is open without a mouse
// subscription.
bool hooked() { return slot().open && slot().open->mouse_subscription.has_value(); }

}  // namespace calendar
