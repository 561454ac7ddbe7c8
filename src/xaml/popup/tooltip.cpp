// The tooltip service: the owner under the pointer, the delays, building
// and showing the ToolTip element, and hiding it.

#include "xaml/popup/tooltip.h"

#include <windows.h>

#include <cmath>
#include <utility>

#include "xaml/popup/popup_internal.h"
#include "xaml/popup/popup_window.h"
#include "xaml/styling/apply.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/presentation.h"

namespace tooltip {

using popup::PopupWindow;
using popup::PopupWindowPtr;
using popup::detail::Kind;
using xaml::Element;
using xaml::PropertyIds;
using xaml::Value;

namespace {

using xaml::ids;

// The tooltip service's state is the tooltip record in the calling thread's ThreadState.
xaml::BorrowCell<popup::detail::ToolTipState>& cell() { return popup::detail::state().tooltip; }

// Only an explicit false counts. An unset or non-boolean value does not.
bool is_false(const Value& value) { return value.as_bool() == std::optional<bool>(false); }

// The element whose tooltip shows for the element under the pointer: the
// first one up the parents that has a ToolTip decides.
ElementPtr owner_of(const ElementPtr& element) {
    // Elements whose ToolTip is unset or null are skipped. The first element with a value decides,
    // even when it decides on none. Enabled, it is the owner unless ToolTipService.IsEnabled is
    // false. Disabled, it is the owner only with ShowOnDisabled true and the service not off.
    for (ElementPtr e = element; e; e = Element::parent(e)) {
        const Value tip = Element::get_value(e, ids().framework_element_tool_tip);
        if (tip.is_unset() || tip.is_null()) continue;
        const bool service_off = is_false(Element::get_value(e, ids().tool_tip_service_is_enabled));
        if (Element::get_value(e, ids().ui_element_is_enabled).is_true()) return service_off ? nullptr : e;
        const bool on_disabled = Element::get_value(e, ids().tool_tip_service_show_on_disabled).is_true();
        return on_disabled && !service_off ? e : nullptr;
    }
    return nullptr;
}

// Milliseconds in 32 bits: truncated, negative as 0, very large values
// saturated.
std::uint32_t to_ms(double v) {
    // Example: 1500.9 gives 1500. Negative values and NaN give 0. 5e9 gives 4294967295.
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

std::uint32_t mouse_hover_time() {
    UINT time = 400;
    // 400 ms is used when the system setting cannot be read.
    if (!SystemParametersInfoW(SPI_GETMOUSEHOVERTIME, 0, &time, 0)) time = 400;
    return time;
}

std::uint32_t show_delay(const ElementPtr& owner) {
    const popup::TimePoint now = popup::clock().now();
    std::optional<popup::TimePoint> last_close = cell().borrow("the tooltip state")->last_close;
    std::uint32_t delay = 0;
    bool follows = false;
    if (last_close) {
        // A clock that reads earlier than the last close counts as 0 elapsed.
        const auto elapsed = now < *last_close
                                 ? 0
                                 : std::chrono::duration_cast<std::chrono::milliseconds>(now - *last_close).count();
        const auto between_value = popup::detail::number(owner, ids().tool_tip_service_between_show_delay);
        // BetweenShowDelay defaults to 100 ms when it is not a number, and NaN counts as 0.
        // Example: a close 60 ms ago with 100 ms allowed shows the next tooltip after 1 ms.
        const double between = between_value ? (std::isnan(*between_value) ? 0 : *between_value) : 100;
        follows = static_cast<double>(elapsed) < static_cast<double>(to_ms(between));
    }
    if (follows) {
        delay = 1;
    } else {
        const auto initial = popup::detail::number(owner, ids().tool_tip_service_initial_show_delay);
        // A negative or NaN InitialShowDelay falls back to the system hover time. A delay of 0
        // becomes 1 ms.
        delay = initial && *initial >= 0 ? to_ms(*initial) : mouse_hover_time();
    }
    return delay == 0 ? 1 : delay;
}

// How long the tooltip stays, in milliseconds.
std::uint32_t show_duration(const ElementPtr& owner) {
    const auto duration = popup::detail::number(owner, ids().tool_tip_service_show_duration);
    // Missing or NaN gives 5000 ms. Zero and negative durations give 1 ms.
    if (!duration || std::isnan(*duration)) return 5000;
    return std::max(to_ms(*duration), 1u);
}

void open_timer_fired(const xaml::ElementWeak& weak) {
    // The fired timer is moved out under a borrow that ends before open runs. Its later
    // destruction kills an id that has already fired, which the clock ignores.
    popup::Timer fired = std::move(cell().borrow_mut("the tooltip state")->open_timer);
    if (const ElementPtr owner = weak.lock()) open(owner);
}

void close_timer_fired() {
    popup::Timer fired = std::move(cell().borrow_mut("the tooltip state")->close_timer);
    close();
}

// The ToolTip element that shows the owner's ToolTip value.
ElementPtr tooltip_element(const ElementPtr& owner) {
    const Value tip = Element::get_value(owner, ids().framework_element_tool_tip);
    // A ToolTip element given directly is shown as it is.
    if (const ElementPtr element = tip.as_element(); element && popup::detail::is(element, Kind::ToolTip))
        return element;
    const auto wrapper = Element::attachment_or_default<ToolTipWrapper>(owner);
    const std::optional<Value> built_for = wrapper->value.get("a tooltip wrapper");
    // The built ToolTip is reused only while the owner's ToolTip value equals the one it was built
    // for. A changed value builds anew.
    if (built_for && Value::equals(*built_for, tip))
        if (ElementPtr built = wrapper->tooltip.get("a tooltip wrapper")) return built;
    // Markup kept unbuilt, as a ToolTip that a dictionary holds and a
    // DynamicResource hands over, is built here as the owner's logical
    // child: its resource references resolve, and are refreshed, with it.
    const Value shown = apply::materialize_value(tip, owner, apply::ApplyContext{});
    if (const ElementPtr element = shown.as_element(); element && popup::detail::is(element, Kind::ToolTip)) {
        wrapper->value.set(tip, "a tooltip wrapper");
        wrapper->tooltip.set(element, "a tooltip wrapper");
        return element;
    }
    // Any other value becomes the Content of a new ToolTip, parented to the owner and styled and
    // templated here before it is shown.
    const ElementPtr built = Element::create_by_type_name("ToolTip");
    Element::set_value(built, ids().content_control_content, xaml::layer::local, shown);
    Element::set_logical_parent(built, owner);
    apply::apply_theme_style(built);
    apply::apply_style(built);
    apply::apply_template(built);
    apply::apply_presenter(built);
    wrapper->value.set(tip, "a tooltip wrapper");
    wrapper->tooltip.set(built, "a tooltip wrapper");
    return built;
}

// The tooltip's placement mode: its own local value, else a style's that is
// not Mouse, else the owner's.
std::uint8_t placement_of(const ElementPtr& tip, const ElementPtr& owner) {
    const xaml::PropertyId own = ids().tool_tip_placement;
    std::optional<std::uint8_t> mode;
    const auto local = Element::layer_value(tip, own, xaml::layer::local);
    // A local value that holds unset counts as no local value.
    if (local && !(local->value() && local->value()->is_unset())) {
        mode = popup::detail::placement_mode(tip, own);
    } else {
        const auto styled = popup::detail::placement_mode(tip, own);
        if (Element::applied_style(tip) && styled != popup::mode::mouse)
            mode = styled;
        else
            mode = popup::detail::placement_mode(owner, ids().tool_tip_service_placement);
    }
    // Mouse is the default when no step yields a PlacementMode.
    return mode.value_or(popup::mode::mouse);
}

// Beside the band the owner lies in, when an element above it keeps one.
std::optional<popup::BandPlacement> band_placement(const ElementPtr& owner) {
    // Band placement needs both the band from an element above and the owner's screen rectangle.
    // If the cursor cannot be read, placement goes ahead without it.
    const std::optional<popup::ScreenBand> band = band_of(owner);
    if (!band) return std::nullopt;
    const std::optional<tlx::PixelRect> rect = host::element_screen_rect(owner);
    if (!rect) return std::nullopt;
    POINT cursor{};
    std::optional<popup::ScreenPoint> at;
    if (GetCursorPos(&cursor)) at = popup::ScreenPoint{cursor.x, cursor.y};
    return popup::beside_band(*band, *rect, at);
}

double offset(const ElementPtr& element, xaml::PropertyId property) {
    const auto v = popup::detail::number(element, property);
    // The tooltip's and the owner's offsets are added together. Example: 4 and 6 give 10.
    return v && !std::isnan(*v) ? *v : 0;
}

}  // namespace

void on_mouse_move(const ElementPtr& element) {
    // No tooltip starts while a context menu is open.
    if (!popup::detail::context_menus().empty()) return;
    const ElementPtr owner = owner_of(element);
    {
        const auto s = cell().borrow("the tooltip state");
        // Moving within the same owner, or over nothing while nothing is hovered, keeps the
        // running timer. An owner that has died locks to none and counts as a new one.
        if (owner ? s->hovered_owner && s->hovered_owner->lock() == owner : !s->hovered_owner) return;
    }
    cancel();
    if (!owner) return;
    const std::uint32_t delay = show_delay(owner);
    popup::Timer timer =
        popup::Timer::start(delay, [weak = xaml::ElementWeak(owner)] { open_timer_fired(weak); });
    auto s = cell().borrow_mut("the tooltip state");
    s->hovered_owner = xaml::ElementWeak(owner);
    // After the swap, the local holds the old timer. It is destroyed after the borrow ends,
    // because the borrow was declared later.
    std::swap(s->open_timer, timer);
}

void open(const ElementPtr& owner) {
    // Besides the open timer, open can be called directly. It does not change the hovered owner.
    if (!popup::detail::context_menus().empty()) return;
    // One tooltip at a time: the open one goes first, with its events.
    close();
    const ElementPtr tip = tooltip_element(owner);
    Element::set_value(tip, ids().tool_tip_placement_target, xaml::layer::current, Value::from_element(owner));

    popup::OpenRequest request;
    request.content = tip;
    request.placement_target = owner;
    request.kind = popup::PopupKind::ToolTip;
    request.mode = placement_of(tip, owner);
    // A Mouse placement becomes placement beside a band when an element above keeps one, using the
    // band's mode and rectangle.
    if (request.mode == popup::mode::mouse)
        if (const auto beside = band_placement(owner)) {
            request.mode = beside->mode;
            request.placement_rect = beside->rect;
        }
    request.horizontal_offset =
        offset(tip, ids().tool_tip_horizontal_offset) + offset(owner, ids().tool_tip_service_horizontal_offset);
    request.vertical_offset =
        offset(tip, ids().tool_tip_vertical_offset) + offset(owner, ids().tool_tip_service_vertical_offset);
    auto opened = PopupWindow::open(request);
    // If the window cannot be made, IsOpen is not set, Opened is not raised and no close timer
    // starts.
    if (!opened) return;

    Element::set_value(tip, ids().tool_tip_is_open, xaml::layer::current, Value::boolean(true));
    Element::raise_event(tip, "Opened");
    popup::Timer timer = popup::Timer::start(show_duration(owner), [] { close_timer_fired(); });
    auto s = cell().borrow_mut("the tooltip state");
    s->open_tooltip = *opened;
    std::swap(s->close_timer, timer);
}

void close() {
    // The record is taken out under a borrow that ends before PopupWindow::close. With nothing
    // open, last_close stays as it was.
    PopupWindowPtr tip = std::move(cell().borrow_mut("the tooltip state")->open_tooltip);
    if (!tip) return;
    PopupWindow::close(tip);
    const ElementPtr& element = tip->content();
    Element::clear_value(element, ids().tool_tip_is_open, xaml::layer::current);
    // Closed is raised after the window is gone. The close time then feeds the between-show delay
    // of the next tooltip.
    Element::raise_event(element, "Closed");
    cell().borrow_mut("the tooltip state")->last_close = popup::clock().now();
}

Timers take_timers() {
    Timers taken;
    std::optional<xaml::ElementWeak> forgotten;
    {
        auto s = cell().borrow_mut("the tooltip state");
        // Forgetting the hovered owner makes the next move over that same owner start a new open
        // timer.
        forgotten = std::exchange(s->hovered_owner, std::nullopt);
        taken.open = std::move(s->open_timer);
        taken.close = std::move(s->close_timer);
    }
    return taken;
}

void cancel() {
    {
        // Both timers are killed at the end of this scope, outside the borrow and before close
        // runs.
        Timers pending = take_timers();
    }
    close();
}

std::optional<popup::ScreenBand> band_of(const ElementPtr& element) {
    for (ElementPtr e = element; e; e = Element::parent(e)) {
        const auto attached = Element::attachment<popup::ToolTipBand>(e);
        if (!attached) continue;
        const auto callback = attached->callback.get("a tooltip band");
        // The nearest element with the attachment decides. A missing or empty callback there gives
        // none without searching further up.
        return callback && *callback ? (*callback)() : std::nullopt;
    }
    return std::nullopt;
}

ElementPtr open_tooltip() {
    const auto s = cell().borrow("the tooltip state");
    // The result is the ToolTip element being shown, or none while no tooltip is open.
    return s->open_tooltip ? s->open_tooltip->content() : nullptr;
}

}  // namespace tooltip
