// The clock control.

#include "app/clock/clock.h"

#include <windows.h>

#include <memory>
#include <utility>

#include "app/clock/calendar.h"
#include "app/clock/clock_text.h"
#include "app/controls/control.h"
#include "app/presentation/app_types.h"
#include "app/presentation/clock_format.h"
#include "app/presentation/system_time.h"
#include "app/presentation/time_zones.h"
#include "base/per_thread.h"
#include "settings/store.h"
#include "shell/immersive/immersive.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/winhelpers.h"
#include "xaml/styling/apply.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/host_window.h"

namespace tray_clock {

namespace {

using xaml::Element;
using xaml::ElementWeak;
using xaml::Value;
using zq_settings::SettingId;

// The code-behind state of one clock, attached to its element.
struct ClockState {
    // The further zones update shows in the tip. update copies them before use.
    std::vector<SelectedTimeZone> zones;
    // The id of the pending one-shot tick timer. Its presence means the clock is shown and
    // ticking; hide clears it, and on_tick stops the chain when it is empty.
    std::optional<std::uint64_t> tick_timer;
    std::optional<std::uint64_t> settings_token;
    // update leaves the tip text unchanged while take(now, 5) returns false.
    TimeStamp tip_stamp;  // year to minute
    // The message hook id with a weak reference to its window, so unloading removes the hook only
    // if the window still exists.
    std::optional<std::pair<std::uint64_t, xaml::WeakRc<host::HostWindow>>> host_hook;
    TimeStamp now_stamp;  // year to second
    // Makes on_loaded and on_unloaded run once each, as unloading is reached from both the
    // Unloaded handler and disconnection.
    bool loaded = false;
};

std::shared_ptr<ClockState> state_of(const ElementPtr& clock) {
    return Element::attachment_or_default<ClockState>(clock);
}

struct SystemSlot {
    std::optional<ClockSystem> system;
};

// One ClockSystem slot per thread; set_thread_system replaces its contents.
SystemSlot& system_slot() {
    static tlx::PerThread<SystemSlot> slots;
    return slots.get_or_leaked();
}

// Visibility 0 is Visible and 2 is Collapsed, so a hidden clock takes no layout space.
Value visibility(bool shown) { return Value::enumeration(xaml::EnumType::Visibility, shown ? 0 : 2); }

void set_visibility(const ElementPtr& clock, bool shown) {
    Element::set_value(clock, xaml::PropertyIds::get().ui_element_visibility, xaml::layer::local, visibility(shown));
}

// ---- showing the time ----

void update(const ElementPtr& clock) {
    const auto state = state_of(clock);
    const datetime::DateTime now = system().now();
    // Now is rewritten only when take(now, 6) reports a change.
    if (state->now_stamp.take(now, 6)) Element::set_property_by_name(clock, "Now", clock_format::date_time_value(now));
    if (!state->tip_stamp.take(now, 5)) return;
    const std::vector<SelectedTimeZone> zones = state->zones;
    // The further zones are written in the locale's own format, whatever the
    // clock's settings make of the thread's.
    std::optional<datetime::DateTimeFormat> zone_format;
    // The locale format is read only when there are further zones to write.
    if (!zones.empty()) zone_format = system().read_format(clock_format::user_locale_name());
    const datetime::DateTimeFormat& clock_format = clock_format::thread_format();
    const std::string text =
        tip_text(now, clock_format, zones, zone_format ? *zone_format : clock_format, system().zone_time);
    Element::set_property_by_name(clock, "TipText", Value::string(clock_format::in_reading_order(text)));
}

void on_tick(const ElementWeak& weak);

void schedule_tick(const ElementPtr& clock) {
    // fraction / 10'000 is used as the milliseconds into the current second, and a negative
    // fraction counts as 0.
    const std::uint32_t milliseconds = static_cast<std::uint32_t>(std::max(system().now().fraction, 0) / 10'000);
    const ElementWeak weak = clock;
    // The timer fires once, so each tick schedules the next. The callback holds only a weak
    // reference and never keeps the clock alive.
    state_of(clock)->tick_timer = system().set_timer(tick_interval_ms(milliseconds), [weak] { on_tick(weak); });
}

void on_tick(const ElementWeak& weak) {
    const ElementPtr clock = weak.lock();
    // The tick stops when the element is gone or hide has cleared the timer id.
    if (!clock || !state_of(clock)->tick_timer) return;
    update(clock);
    schedule_tick(clock);
}

void show(const ElementPtr& clock) {
    update(clock);
    // If a timer is already pending, show starts no second one.
    if (!state_of(clock)->tick_timer) schedule_tick(clock);
    set_visibility(clock, true);
}

void hide(const ElementPtr& clock) {
    // The id is cleared before the timer is killed, so a tick already on its way also finds none
    // and stops.
    if (const auto timer = std::exchange(state_of(clock)->tick_timer, std::nullopt)) system().kill_timer(*timer);
    set_visibility(clock, false);
}

void refresh_bindings_below(const ElementPtr& element) {
    Element::visit_subtree(element, [](const ElementPtr& e) { Element::refresh_bindings(e); });
}

void apply_culture(const ElementPtr& clock) {
    // Rebuilds the thread's format from the locale and the settings. Invalidating both stamps
    // makes the following update rewrite Now and the tip even within the same second.
    clock_format::set_thread_format(
        clock_format_from(system().read_format(clock_format::user_locale_name()), zq_settings::get()));
    const auto state = state_of(clock);
    state->now_stamp.valid = false;
    state->tip_stamp.valid = false;
    update(clock);
    refresh_bindings_below(clock);
    // The tooltip is held in a property, outside the clock's subtree, so its bindings are
    // refreshed separately.
    const ElementPtr tip =
        Element::get_value(clock, xaml::PropertyIds::get().framework_element_tool_tip).as_element();
    if (tip) refresh_bindings_below(tip);
}

void load_time_zones(const ElementPtr& clock) {
    // Both zone settings are read in one access.
    const auto [first, second] = zq_settings::with([](const zq_settings::Settings& s) {
        return std::make_pair(s.clock_time_zone1, s.clock_time_zone2);
    });
    std::vector<SelectedTimeZone> zones = selected_time_zones(first, second, system().zone_list);
    const auto state = state_of(clock);
    state->zones = std::move(zones);
    // Invalidated so the next update writes the new zones' text.
    state->now_stamp.valid = false;
    state->tip_stamp.valid = false;
}

// ---- reactions ----

void on_settings_changed(const ElementWeak& weak, SettingId code) {
    const ElementPtr clock = weak.lock();
    // Settings changes that arrive after the clock is gone are ignored.
    if (!clock) return;
    switch (code) {
    case SettingId::ShowClock:
        if (zq_settings::with([](const zq_settings::Settings& s) { return s.show_clock; }))
            show(clock);
        else
            hide(clock);
        break;
    case SettingId::OverrideClockFormat:
    case SettingId::ClockFormat:
    case SettingId::OverrideAMPMDesignators:
    case SettingId::AMDesignator:
    case SettingId::PMDesignator:
    case SettingId::ShowClockSeconds: apply_culture(clock); break;
    case SettingId::ClockTimeZone1:
    case SettingId::ClockTimeZone2:
        // load_time_zones only stores the zones; the update shows them at once.
        load_time_zones(clock);
        update(clock);
        break;
    default: break;
    }
}

std::optional<std::intptr_t> on_host_message(const ElementWeak& weak, unsigned message, std::intptr_t lparam) {
    // Returns none in every case, so the hook only observes and never consumes the message.
    if (message != WM_SETTINGCHANGE || !names_intl(lparam)) return std::nullopt;
    if (const ElementPtr clock = weak.lock()) apply_culture(clock);
    return std::nullopt;
}

void on_unloaded(const ElementPtr& clock) {
    const auto state = state_of(clock);
    // A second unload, or a disconnect after Unloaded, finds loaded false and does nothing.
    if (!std::exchange(state->loaded, false)) return;
    hide(clock);
    // Closes whatever calendar is open on this thread, even one another clock opened.
    calendar::close(true);
    if (const auto token = std::exchange(state->settings_token, std::nullopt)) zq_settings::unsubscribe(*token);
    if (const auto hook = std::exchange(state->host_hook, std::nullopt))
        if (const host::HostWindowPtr window = hook->second.lock())
            host::HostWindow::remove_message_hook(window, hook->first);
}

void on_loaded(const ElementPtr& clock) {
    const auto state = state_of(clock);
    // A second Loaded without an unload in between is ignored.
    if (state->loaded) return;
    state->loaded = true;
    load_time_zones(clock);
    apply_culture(clock);
    if (zq_settings::with([](const zq_settings::Settings& s) { return s.show_clock; }))
        show(clock);
    else
        set_visibility(clock, false);
    const ElementWeak weak = clock;
    // Any earlier subscription is dropped first, so settings changes reach this clock once.
    if (const auto token = std::exchange(state->settings_token, std::nullopt)) zq_settings::unsubscribe(*token);
    state->settings_token = zq_settings::subscribe([weak](SettingId code) { on_settings_changed(weak, code); });
    if (const auto window = host::host_window_of(clock)) {
        // Any hook on an earlier window is removed before the new one is added.
        if (const auto old = std::exchange(state->host_hook, std::nullopt))
            if (const host::HostWindowPtr old_window = old->second.lock())
                host::HostWindow::remove_message_hook(old_window, old->first);
        const std::uint64_t id = host::HostWindow::add_message_hook(
            *window, [weak](const host::HostWindowPtr&, unsigned message, std::uintptr_t, std::intptr_t lparam) {
                return on_host_message(weak, message, lparam);
            });
        state->host_hook = std::make_pair(id, xaml::WeakRc<host::HostWindow>(*window));
    }
}

// ---- clicks ----

class Host final : public immersive::ClockHost {
public:
    // Gives the immersive click code the host window's handle and converts points in the clock to
    // screen coordinates.
    Host(host::HostWindowPtr window, ElementPtr clock) : window_(std::move(window)), clock_(std::move(clock)) {}
    HWND window() const override { return window_->hwnd(); }
    immersive::ScreenPoint to_screen(double x, double y) const override {
        const xaml::Point p = host::HostWindow::to_screen(window_, clock_, {x, y});
        return {p.x, p.y};
    }

private:
    host::HostWindowPtr window_;
    ElementPtr clock_;
};

class ClickContext final : public immersive::ClockContext {
public:
    explicit ClickContext(ElementPtr clock) : clock_(std::move(clock)) {}
    // Makes a new Host on each call, or none when the clock is in no host window.
    std::shared_ptr<immersive::ClockHost> host_window() override {
        const auto window = host::host_window_of(clock_);
        if (!window) return nullptr;
        return std::make_shared<Host>(*window, clock_);
    }
    immersive::ScreenPoint actual_size() const override {
        const xaml::Size size = Element::layout(clock_)->render_size;
        return {size.width, size.height};
    }
    void toggle_calendar() override { calendar::toggle(clock_); }

private:
    ElementPtr clock_;
};

void run_click_action(const ElementPtr& clock, xaml::EventArgs& args) {
    ClickContext context(clock);
    // The click action reports through args.handled whether it handled the press.
    system().click(context, args.handled);
}

// A press inside the calendar reaches the clock too (the calendar is its
// logical child): only the clock's own tree counts as the clock.
bool from_clock_itself(const ElementPtr& clock, const xaml::EventArgs& args) {
    // A press with no source counts as the clock's own.
    return !args.source || Element::visual_root(args.source) == Element::visual_root(clock);
}

void run_handler(const ElementPtr& clock, std::string_view handler, const ElementPtr&, xaml::EventArgs& args) {
    if (handler == "UserControl_Loaded") {
        on_loaded(clock);
    } else if (handler == "UserControl_Unloaded") {
        on_unloaded(clock);
    } else if (handler == "Clock_OnMouseDoubleClick") {
        if (!from_clock_itself(clock, args)) return;
        system().open_date_time_settings();
        args.handled = true;
    } else if (handler == "Clock_OnMouseLeftButtonDown") {
        if (!from_clock_itself(clock, args)) return;
        run_click_action(clock, args);
    }
}

void construct(const ElementPtr& clock) {
    // The view's handlers are dispatched by name to run_handler. on_unloaded also runs on
    // disconnect, so teardown happens even without an Unloaded event.
    controls::load_view_onto(clock, "Controls/Clock.xaml", &run_handler);
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    // With the clock as its own data context, the view binds to its Now and TipText properties.
    Element::set_value(clock, ids.framework_element_data_context, xaml::layer::local, Value::from_element(clock));
    Element::set_value(clock, ids.ui_element_focusable, xaml::layer::local, Value::boolean(true));
    controls::on_disconnect(clock, &on_unloaded);
}

}  // namespace

// The thread's real services: the local time, dispatcher timers, locale formats, the zone list and
// per-zone time, the date and time settings, and the clock flyout.
ClockSystem ClockSystem::current() {
    ClockSystem s;
    s.now = [] { return datetime::DateTime::now(); };
    s.set_timer = [](std::uint32_t interval, std::function<void()> callback) {
        // One-shot: power saving never stretches it.
        return dispatcher::set_timer(interval, false, std::move(callback));
    };
    s.kill_timer = [](std::uint64_t id) { dispatcher::kill_timer(id); };
    s.tick_count = [] { return static_cast<std::uint32_t>(GetTickCount()); };
    s.read_format = [](const std::string& locale) { return datetime::DateTimeFormat::from_locale(locale); };
    s.zone_list = system_zone_list();
    s.zone_time = system_zone_time();
    s.open_date_time_settings = [] { ShellHelper::shell_execute("timedate.cpl", ""); };
    s.click = [](immersive::ClockContext& clock, bool& handled) {
        immersive::show_clock_flyout_or_action_center(clock, handled);
    };
    return s;
}

const ClockSystem& system() {
    SystemSlot& slot = system_slot();
    // Built on the first call on each thread, or again after set_thread_system(nullopt).
    if (!slot.system) slot.system = ClockSystem::current();
    return *slot.system;
}

void set_thread_system(std::optional<ClockSystem> system) { system_slot().system = std::move(system); }

void register_type() { controls::register_factory("Tallowin.Controls.Clock", &construct); }

// Runs the clock action without a mouse press. For the calendar it opens or closes the calendar
// directly. Any other action gets a MouseLeftButtonDown whose source is the clock, so it takes the
// same path as a real press.
void perform_click(const ElementPtr& clock) {
    const auto action = zq_settings::with([](const zq_settings::Settings& s) { return s.clock_click_action; });
    if (action == zq_settings::ClockClickOption::Calendar) {
        if (calendar::is_open()) {
            calendar::close(true);
            return;
        }
        // The foreground window is recorded before SetForegroundWindow changes it, so closing can
        // give it back.
        calendar::open(clock, 0, true, GetForegroundWindow());
        // The calendar's keys come through the clock's window.
        if (const auto window = host::host_window_of(clock)) SetForegroundWindow((*window)->hwnd());
        return;
    }
    xaml::EventArgs args;
    args.name = xaml::make_text("MouseLeftButtonDown");
    args.source = clock;
    run_click_action(clock, args);
}

bool names_intl(std::intptr_t lparam) {
    // The pointer comes from whoever sent the message: five units are read
    // as memory that may not be there.
    wchar_t text[5] = {};
    if (!winhelpers::read_untrusted(reinterpret_cast<const void*>(lparam), text, sizeof text)) return false;
    // Compares five units, terminator included, so only the exact section name "intl" matches, not
    // a longer one beginning with it.
    return std::wstring_view(text, 5) == std::wstring_view(L"intl\0", 5);
}

ClockProbe probe(const ElementPtr& clock) {
    const auto state = Element::attachment<ClockState>(clock);
    // A clock with no state attached yields the default probe.
    if (!state) return {};
    return {state->loaded, state->tick_timer.has_value(), state->host_hook.has_value(),
            state->settings_token.has_value(), state->zones};
}

}  // namespace tray_clock

namespace tray_clock {

ZoneListReader system_zone_list() {
    return [] { return datetime::system_time_zones(); };
}

// Each call reads the current UTC time and converts it into the zone named by key; the result is
// none when time_in_zone gives none.
ZoneTimeReader system_zone_time() {
    return [](std::string_view key) -> std::optional<datetime::DateTime> {
        SYSTEMTIME utc{};
        GetSystemTime(&utc);
        return datetime::time_in_zone(key, datetime::from_system_time(utc));
    };
}

}  // namespace tray_clock
