// Auto-repeat of RepeatButtons.

#include "xaml/window/repeat_button.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "xaml/types/enums.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/host_window.h"
#include "xaml/window/mouse_input.h"
#include "xaml/window/window_internal.h"

namespace host {

using xaml::Element;
using xaml::ElementPtr;
using xaml::ElementWeak;

namespace {

constexpr std::uint32_t default_delay_ms = 500;
constexpr std::uint32_t default_interval_ms = 33;
// ClickMode members.
constexpr std::uint8_t click_mode_hover = 2;

using xaml::ids;

// Each tick of the repeating timer: the held button clicks while the
// pointer is on it; a button that left its window stops.
void repeat_tick(const ElementWeak& link) {
    const ElementPtr button = link.lock();
    if (!button) return;
    if (host_window_of(button)) {
        if (Element::get_bool(button, ids().button_base_is_pressed)) click(button);
        return;
    }
    // This kills the very timer whose callback runs; the dispatcher keeps
    // the callback alive until it returns.
    stop_repeat_button(button);
    Element::clear_value(button, ids().button_base_is_pressed, xaml::layer::current);
}

// The delay is over (its one-shot timer is gone already): the repeat
// begins. This step does not click.
void begin_repeating(const ElementWeak& link) {
    const ElementPtr button = link.lock();
    if (!button) return;
    const std::uint32_t interval =
        repeat_milliseconds(Element::get_value(button, ids().repeat_button_interval), default_interval_ms);
    const dispatcher::TimerId id = dispatcher::set_timer(interval, true, [link] { repeat_tick(link); });
    if (id != 0) Element::attachment_or_default<RepeatState>(button)->keep(id);
}

}  // namespace

void RepeatState::keep(dispatcher::TimerId id) {
    stop();
    timer_ = id;
}

void RepeatState::stop() {
    if (const auto id = std::exchange(timer_, std::nullopt)) dispatcher::kill_timer(*id);
}

std::uint32_t repeat_milliseconds(const xaml::Value& value, std::uint32_t fallback) {
    const auto number = value.as_number();
    if (!number) return fallback;
    if (std::isnan(*number)) return 1;
    return static_cast<std::uint32_t>(std::trunc(std::clamp(*number, 1.0, 4294967295.0)));
}

void start_repeat_button(const ElementPtr& button) {
    stop_repeat_button(button);
    const std::uint32_t delay =
        repeat_milliseconds(Element::get_value(button, ids().repeat_button_delay), default_delay_ms);
    const dispatcher::TimerId id =
        dispatcher::set_timer(delay, false, [link = ElementWeak(button)] { begin_repeating(link); });
    if (id != 0) Element::attachment_or_default<RepeatState>(button)->keep(id);
}

void stop_repeat_button(const ElementPtr& button) {
    if (const auto state = Element::attachment<RepeatState>(button)) state->stop();
}

void repeat_button_hover(const ElementPtr& element, bool entering) {
    if (!detail::is(element, detail::Kind::RepeatButton)) return;
    if (Element::get_value(element, ids().button_base_click_mode).enum_member(xaml::EnumType::ClickMode) !=
        click_mode_hover)
        return;
    if (entering && Element::get_bool(element, ids().ui_element_is_enabled)) {
        Element::set_value(element, ids().button_base_is_pressed, xaml::layer::current, xaml::Value::boolean(true));
        click(element);
        start_repeat_button(element);
        return;
    }
    Element::clear_value(element, ids().button_base_is_pressed, xaml::layer::current);
    stop_repeat_button(element);
}

}  // namespace host
