/*
 * Shows a live DWM thumbnail of another window inside a XAML control, plus a title tooltip that
 * opens after a delay. When the control loads, it registers a thumbnail of the window whose handle
 * is in SourceWindowHandle onto the host window. It sizes the control from the source's client
 * size through `fit_thumbnail` and repeats that every 16 ms on a repeating timer. A one-shot timer
 * opens the control's ToolTip as a popup once the tooltip's initial delay has passed. The
 * thumbnail id, both timers, the popup and the scale live in the control's `TaskThumbnailState`,
 * and `unregister` releases them on Unloaded and on disconnect.
 */
#include "app/tasks/task_thumbnail.h"

#include <windows.h>

#include <cmath>
#include <limits>

#include "base/pixel_rect.h"
#include "app/controls/control.h"
#include "base/system_module.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/popup/placement.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"

namespace task_thumbnail {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

using xaml::ids;

// DWM_THUMBNAIL_PROPERTIES as the Windows headers pack it (45 bytes).
#pragma pack(push, 1)
struct ThumbnailProperties {
    // `flags` tells DWM which of the following fields to read; every update here sets only the
    // bits of the fields it fills.
    DWORD flags;
    RECT destination;
    RECT source;
    BYTE opacity;
    BOOL visible;
    BOOL source_client_area_only;
};
#pragma pack(pop)
// Packing to 1 keeps the field offsets the same as the packed layout DWM reads; the assert catches
// any padding.
static_assert(sizeof(ThumbnailProperties) == 45);

constexpr DWORD tnp_rect_destination = 0x1, tnp_visible = 0x8, tnp_source_client_area_only = 0x10;

using Register = HRESULT(WINAPI*)(HWND, HWND, std::intptr_t*);
using Unregister = HRESULT(WINAPI*)(std::intptr_t);
using UpdateProperties = HRESULT(WINAPI*)(std::intptr_t, const ThumbnailProperties*);
using QuerySize = HRESULT(WINAPI*)(std::intptr_t, SIZE*);
using IsCompositionEnabled = HRESULT(WINAPI*)(BOOL*);

// Each entry is looked up in dwmapi.dll by name and can be null when the function is missing, so
// every caller tests the pointer before calling it.
struct Dwm {
    Register register_thumbnail = winhelpers::system_function<Register>("dwmapi.dll", "DwmRegisterThumbnail");
    Unregister unregister_thumbnail = winhelpers::system_function<Unregister>("dwmapi.dll", "DwmUnregisterThumbnail");
    UpdateProperties update = winhelpers::system_function<UpdateProperties>("dwmapi.dll", "DwmUpdateThumbnailProperties");
    QuerySize query_size = winhelpers::system_function<QuerySize>("dwmapi.dll", "DwmQueryThumbnailSourceSize");
    IsCompositionEnabled composition = winhelpers::system_function<IsCompositionEnabled>("dwmapi.dll", "DwmIsCompositionEnabled");
};

// A function-local static, so the lookups run once, on first use.
const Dwm& dwm() {
    static const Dwm functions;
    return functions;
}

// The position of the control in its nearest ContentControl ancestor.
xaml::Point offset_in_content_control(const ElementPtr& control) {
    // Walks up the parents to the first ContentControl or subtype of it; with no such ancestor, or
    // no offset to it, the position is (0, 0).
    static const xaml::TypeId content_control = types::required_type("ContentControl");
    for (ElementPtr parent = Element::parent(control); parent; parent = Element::parent(parent)) {
        if (!types::is_subtype(parent->type_id(), content_control)) continue;
        return Element::offset_in_ancestor(control, parent).value_or(xaml::Point{});
    }
    return {};
}

// Two updates in order: the first limits the source to its client area, so that `query_size`
// reports the client size; the second places the destination rect that `fit_thumbnail` derives
// from that size. Width and Height are set only when the fit gives them.
void update_thumbnail(const ElementPtr& control) {
    const auto state = state_of(control);
    if (!state->thumbnail || !dwm().update || !dwm().query_size) return;
    ThumbnailProperties client{};
    client.flags = tnp_source_client_area_only;
    client.source_client_area_only = TRUE;
    dwm().update(state->thumbnail, &client);
    SIZE source{};
    if (FAILED(dwm().query_size(state->thumbnail, &source))) return;
    const xaml::Point at = offset_in_content_control(control);
    const ThumbnailFit fit = fit_thumbnail(source.cx, source.cy, at.x, at.y, state->scale);
    if (fit.width) Element::set_value(control, ids().framework_element_width, xaml::layer::local, Value::number(*fit.width));
    if (fit.height)
        Element::set_value(control, ids().framework_element_height, xaml::layer::local, Value::number(*fit.height));
    ThumbnailProperties placed{};
    placed.flags = tnp_rect_destination | tnp_visible;
    placed.destination = RECT{fit.left, fit.top, fit.right, fit.bottom};
    placed.visible = TRUE;
    dwm().update(state->thumbnail, &placed);
}

// Registers at most one thumbnail per control: only with composition on, a nonzero handle and no
// thumbnail already held, so a second Loaded does not register again. The title timer is always
// restarted, and any pending one is killed first, so only one stays pending.
void on_loaded(const ElementPtr& control) {
    const auto state = state_of(control);
    const auto host = host::host_window_of(control);
    if (!host) return;
    state->scale = (*host)->state()->scale;
    const std::int64_t handle = source_handle(Element::get_value(control, controls::property(control, "SourceWindowHandle")));
    BOOL composition = FALSE;
    if (dwm().composition && dwm().register_thumbnail && SUCCEEDED(dwm().composition(&composition)) && composition &&
        handle != 0 && !state->thumbnail) {
        std::intptr_t thumbnail = 0;
        if (SUCCEEDED(dwm().register_thumbnail((*host)->hwnd(), reinterpret_cast<HWND>(static_cast<std::intptr_t>(handle)),
                                               &thumbnail)) &&
            thumbnail) {
            state->thumbnail = thumbnail;
            update_thumbnail(control);
            // The repeating timer holds the control weakly and keeps the placement in step with
            // the source's size.
            state->update_timer = dispatcher::set_timer(16, true, controls::weakly(control, &update_thumbnail));
        }
    }
    state->title_delay_ms = title_delay(Element::get_value(control, ids().tool_tip_service_initial_show_delay));
    if (state->title_timer) dispatcher::kill_timer(*state->title_timer);
    state->title_timer = dispatcher::set_timer(state->title_delay_ms, false, controls::weakly(control, &open_title));
}

// Dispatches the event handlers named in the loaded XAML view; any other handler name is ignored.
void run_handler(const ElementPtr& control, std::string_view handler, const ElementPtr&, xaml::EventArgs&) {
    if (handler == "UserControl_Loaded") on_loaded(control);
    else if (handler == "UserControl_Unloaded") unregister(control);
}

void construct(const ElementPtr& control) {
    // Disconnect also runs `unregister`, so the thumbnail and timers are released even without an
    // Unloaded.
    controls::load_view_onto(control, "Controls/TaskThumbnail.xaml", &run_handler);
    controls::on_disconnect(control, &unregister);
}

}  // namespace

ThumbnailFit fit_thumbnail(std::int32_t source_width, std::int32_t source_height, double x, double y, double scale) {
    ThumbnailFit fit;
    fit.left = tlx::truncate_to_pixel(x * scale);
    fit.top = tlx::truncate_to_pixel(y * scale);
    // Sums in 64 bits: a saturated corner plus a size stays in range.
    auto plus = [](std::int32_t a, std::int32_t b) { return tlx::truncate_to_pixel(static_cast<double>(a) + static_cast<double>(b)); };
    fit.right = plus(fit.left, tlx::truncate_to_pixel(box_width * scale));
    fit.bottom = plus(fit.top, tlx::truncate_to_pixel(box_height * scale));
    const double cx = source_width, cy = source_height;
    if (box_width * scale < cx || box_height * scale < cy) {
        const double ratio = cx / std::max(cy, 1.0);
        if (ratio > 1.5) {
            fit.width = box_width;
            fit.height = tlx::truncate_to_pixel(box_width / ratio);
            fit.bottom = plus(fit.top, tlx::truncate_to_pixel(scale * *fit.height));
        } else if (ratio < 1.5) {
            fit.width = tlx::truncate_to_pixel(ratio * box_height);
            fit.height = box_height;
            fit.right = plus(fit.left, tlx::truncate_to_pixel(scale * *fit.width));
        }
    } else {
        fit.width = cx / scale;
        fit.height = cy / scale;
        fit.right = plus(fit.left, source_width);
        fit.bottom = plus(fit.top, source_height);
    }
    return fit;
}

// Only Int32 and Double values count, and everything else gives 0. Out-of-range values saturate,
// because converting a double that does not fit an int64 is undefined.
std::int64_t source_handle(const Value& value) {
    if (!value.is(xaml::ValueKind::Int32) && !value.is(xaml::ValueKind::Double)) return 0;
    const double number = *value.as_number();
    if (std::isnan(number)) return 0;
    // This literal rounds to 2^63 as a double, so `>=` catches every value that does not fit.
    if (number >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (number <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(number);
}

// A non-number, NaN or negative delay gives the default. Delays are truncated and capped at the
// uint32 maximum, and 0 or 1 both give 1: 0.7 becomes 1 and 500.9 becomes 500.
std::uint32_t title_delay(const Value& delay) {
    const std::optional<double> number =
        delay.is(xaml::ValueKind::Int32) || delay.is(xaml::ValueKind::Double) ? delay.as_number() : std::nullopt;
    if (!number || std::isnan(*number) || *number < 0) return default_title_delay_ms;
    if (*number >= 4294967295.0) return 4294967295u;
    const auto whole = static_cast<std::uint32_t>(*number);
    return whole < 2 ? 1 : whole;
}

std::shared_ptr<TaskThumbnailState> state_of(const ElementPtr& control) {
    return controls::state_of<TaskThumbnailState>(control);
}

// Each resource is reset after it is released, so a second call, from Unloaded and then
// disconnect, finds nothing left to release.
void unregister(const ElementPtr& control) {
    const auto state = state_of(control);
    if (state->update_timer) dispatcher::kill_timer(*state->update_timer);
    state->update_timer.reset();
    if (state->title_timer) dispatcher::kill_timer(*state->title_timer);
    state->title_timer.reset();
    if (state->thumbnail && dwm().unregister_thumbnail) dwm().unregister_thumbnail(state->thumbnail);
    state->thumbnail = 0;
    // The popup is moved out of the state first, so the state no longer holds it once it is
    // closed.
    if (popup::PopupWindowPtr title = std::move(state->title_popup)) popup::PopupWindow::close(title);
}

void open_title(const ElementPtr& control) {
    const auto state = state_of(control);
    // Runs from the one-shot title timer, which has fired, so only its id is dropped.
    state->title_timer.reset();
    static const xaml::TypeId tooltip_type = types::required_type("ToolTip");
    const ElementPtr tip = Element::get_value(control, ids().framework_element_tool_tip).as_element();
    if (!tip || !types::is_subtype(tip->type_id(), tooltip_type)) {
        state->title_popup = nullptr;
        return;
    }
    Element::set_value(tip, ids().tool_tip_placement_target, xaml::layer::current, Value::from_element(control));
    // A tooltip property that is not a number, or is NaN, counts as 0.
    auto number = [&](xaml::PropertyId id) {
        const Value value = Element::get_value(tip, id);
        const std::optional<double> n = value.as_number();
        return n && !std::isnan(*n) ? *n : 0.0;
    };
    popup::OpenRequest request;
    request.content = tip;
    request.placement_target = control;
    request.kind = popup::PopupKind::ToolTip;
    request.mode = Element::get_value(tip, ids().tool_tip_placement)
                       .enum_member(xaml::EnumType::PlacementMode)
                       .value_or(popup::mode::mouse);
    request.horizontal_offset = number(ids().tool_tip_horizontal_offset);
    request.vertical_offset = number(ids().tool_tip_vertical_offset);
    // The new popup opens before any earlier one is closed and replaced; when opening fails, the
    // earlier popup stays.
    auto opened = popup::PopupWindow::open(request);
    if (!opened) return;
    Element::set_value(tip, ids().tool_tip_is_open, xaml::layer::current, Value::boolean(true));
    Element::raise_event(tip, "Opened");
    if (state->title_popup) popup::PopupWindow::close(state->title_popup);
    state->title_popup = *opened;
}

// Registers `construct` as the factory for this type name, so each TaskThumbnail that is created
// loads its view.
void register_type() { controls::register_factory("Tallowin.Controls.TaskThumbnail", &construct); }

}  // namespace task_thumbnail
