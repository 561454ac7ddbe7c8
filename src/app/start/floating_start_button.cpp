/*
 * Keeps a click-through, topmost popup window over the taskbar's Start toggle, showing a live
 * mirror of the toggle, while the theme resource UseFloatingStartButton is true. show_floating
 * builds the window and its mirror through make_floating and stores the record in the button's
 * StartButtonState, where floating_of finds it. place computes the toggle's screen box with the
 * auto-hide slide removed and clips it to the bar's screen. It then sets the mirror's transform
 * and moves the window, whose region also excludes the bar window. Layout updates show, hide or
 * reposition the window, and theme changes create it or call destroy_floating, which unsubscribes
 * from the slide element before destroying the window. The mirror's transform follows the bar's
 * auto-hide element through a property subscription, so the picture slides while the window stays
 * where it is.
 */
#include "app/start/floating_start_button.h"

#include <windows.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "base/pixel_rect.h"
#include "app/controls/control.h"
#include "app/presentation/app_types.h"
#include "app/start/start_button.h"
#include "app/taskbar/taskbar.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/winhelpers.h"
#include "xaml/layout/layout.h"
#include "xaml/render/offscreen.h"
#include "xaml/render/render.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace start_button {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

constexpr std::uint8_t visibility_visible = 0;
constexpr std::uint32_t floating_ex_style = WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW;  // 0xA8

std::int32_t to_pixel(double value) {
    return tlx::truncate_to_pixel(value);
}

// FlowDirection member 1 counts as right to left; a missing value counts as left to right.
bool right_to_left(const ElementPtr& element) {
    return Element::get_value(element, xaml::PropertyIds::get().framework_element_flow_direction)
               .enum_member(xaml::EnumType::FlowDirection)
               .value_or(0) == 1;
}

void request_render(const host::HostWindowPtr& window) {
    host::HostWindow::request_pass(window);
}

// The toggle's box on the screen where it stands when the bar is fully
// shown, in device pixels, unrounded.
struct ScreenBox {
    double left = 0, top = 0, right = 0, bottom = 0;
};

std::optional<ScreenBox> toggle_box(const ElementPtr& button) {
    const ElementPtr toggle = start_toggle(button);
    const auto bar = taskbar::taskbar_host(button);
    if (!toggle || !bar) return std::nullopt;
    const auto window = host::host_window_of(toggle);
    if (!window) return std::nullopt;
    const bool rtl = right_to_left(button);
    const xaml::Size size = Element::layout(toggle)->render_size;
    // In a right-to-left toggle, local x = width maps to the screen's left side, so the two
    // corners swap x so that a stays top-left and b bottom-right.
    const xaml::Point a = host::HostWindow::to_screen(*window, toggle, {rtl ? size.width : 0, 0});
    const xaml::Point b = host::HostWindow::to_screen(*window, toggle, {rtl ? 0 : size.width, size.height});
    ScreenBox box{a.x, a.y, b.x, b.y};
    // The auto-hide offset is multiplied by the window's scale to give device pixels, e.g. an
    // offset of 40 at scale 1.5 moves the box back by 60 along the bar's axis.
    const double slide = bar->auto_hide_offset() * (*window)->state()->scale;
    switch (bar->appbar()->edge()) {
        case taskbar::Edge::Top:
        case taskbar::Edge::Bottom:
            box.top -= slide;
            box.bottom -= slide;
            break;
        case taskbar::Edge::Left:
        case taskbar::Edge::Right:
            box.left -= slide;
            box.right -= slide;
            break;
    }
    return box;
}

// The mirror's RenderTransform: the toggle at the scale the bar draws it,
// shifted where the window stops at the screen's edge, and moved with the
// bar's auto-hide slide (the translation of the bar's sliding element), so
// that the picture leaves the window as the bar leaves the screen while the
// window stays where the button rests. Set only when it changes.
void apply_mirror_transform(FloatingStartButton& floating) {
    const ElementPtr mirror = floating.mirror.lock();
    if (!mirror) return;
    const auto property = xaml::PropertyIds::get().ui_element_render_transform;
    // Without a slide element or a transform on it, slide keeps its default-constructed value.
    xaml::Matrix slide;
    if (const ElementPtr element = floating.slide.lock())
        if (const xaml::Transform* t = Element::get_value(element, property).as_transform())
            slide = render::transform_matrix(*t);
    const xaml::Matrix m = xaml::Matrix::scaling(floating.scale_x, floating.scale_y) *
                           xaml::Matrix::translation(floating.shift_x, floating.shift_y) * slide;
    // Comparing with the current matrix makes repeated calls with an unchanged transform leave the
    // property alone.
    if (const xaml::Transform* now = Element::get_value(mirror, property).as_transform())
        if (render::transform_matrix(*now) == m) return;
    auto transform = std::make_shared<const xaml::Transform>(
        xaml::Transform{xaml::MatrixTransform{m.m11, m.m12, m.m21, m.m22, m.dx, m.dy}});
    Element::set_value(mirror, property, xaml::layer::local, Value::transform(std::move(transform)));
}

void follow_slide(const std::shared_ptr<FloatingStartButton>& floating, const std::shared_ptr<taskbar::Taskbar>& bar) {
    // The property is found by name on the bar root's type; a theme without "AutoHideElement"
    // leaves slide empty, and the mirror then moves with no slide part.
    const auto member = types::find_member(bar->root()->type_id(), "AutoHideElement");
    if (!member || !member->is_property()) return;
    const ElementPtr slide = Element::get_value(bar->root(), member->property).as_element();
    if (!slide) return;
    floating->slide = slide;
    // The callback holds only a weak pointer, so the subscription does not keep the record alive;
    // destroy_floating removes it through slide_token.
    floating->slide_token = Element::subscribe(
        slide, xaml::SubscriptionFilter::one(xaml::PropertyIds::get().ui_element_render_transform),
        [weak = std::weak_ptr<FloatingStartButton>(floating)](const ElementPtr&, xaml::PropertyId) {
            if (const auto live = weak.lock()) apply_mirror_transform(*live);
        });
}

// The scale the bar draws the toggle at: the linear part of its transform
// to the bar's root (the window's own scale applies to both windows alike).
std::pair<double, double> toggle_scale(const ElementPtr& toggle) {
    const xaml::Matrix m = Element::transform_to_root(toggle);
    const auto usable = [](double v) { return std::isfinite(v) && v > 0 ? v : 1.0; };
    // Each row's length gives the scale even under rotation, e.g. m11 = 0.8, m12 = 0.6 gives 1.0;
    // a zero, negative or non-finite value falls back to 1.
    return {usable(std::hypot(m.m11, m.m12)), usable(std::hypot(m.m21, m.m22))};
}

// The part of the toggle's rectangle on the bar's screen; none when nothing.
std::optional<tlx::PixelRect> on_screen(const tlx::PixelRect& rect, const std::shared_ptr<taskbar::Taskbar>& bar) {
    const tlx::PixelRect screen = bar->screen().bounds;
    // This is the intersection with the screen bounds, e.g. a toggle spanning x = -5..30 on a
    // screen starting at 0 gives 0..30; an empty overlap gives none.
    const tlx::PixelRect visible{std::max(rect.left, screen.left), std::max(rect.top, screen.top),
                                 std::min(rect.right, screen.right), std::min(rect.bottom, screen.bottom)};
    if (visible.left >= visible.right || visible.top >= visible.bottom) return std::nullopt;
    return visible;
}

// Puts the window over the part of the toggle on the screen and the mirror
// in it where the bar draws the toggle, at the bar's scale.
void place(FloatingStartButton& floating, const ElementPtr& button) {
    const auto bar = floating.taskbar.lock();
    const ElementPtr toggle = start_toggle(button);
    const auto box = toggle_box(button);
    const auto rect = floating_rect(button);
    // If any part is missing, the window stays where it was and the transform is left unchanged.
    if (!bar || bar->closed() || !toggle || !box || !rect) return;
    const auto visible = on_screen(*rect, bar);
    if (!visible) return;
    // A scale that is zero, negative or NaN is treated as 1.
    const double dpi = floating.host->state()->scale > 0 ? floating.host->state()->scale : 1.0;
    // The picture starts where the bar draws the toggle, to the fraction of
    // a pixel; a right-to-left window counts its content from its right edge.
    floating.shift_x = (right_to_left(button) ? visible->right - box->right : box->left - visible->left) / dpi;
    floating.shift_y = (box->top - visible->top) / dpi;
    std::tie(floating.scale_x, floating.scale_y) = toggle_scale(toggle);
    // The transform is set before the window moves, so the new window position does not show the
    // old offset.
    apply_mirror_transform(floating);
    place_floating_window(floating.host, floating.taskbar, *visible);
}

// The window's code-behind. Window_SourceInitialized makes the window
// click-through and keeps it out of the task list: the window is made with
// those styles already (`floating_ex_style`), so nothing is left to do.
void run_window_handler(const ElementPtr&, std::string_view, const ElementPtr&, xaml::EventArgs&) {}

// Makes the window, its mirror of the Start toggle and its record; none
// when a part is missing.
std::shared_ptr<FloatingStartButton> make_floating(const ElementPtr& button, const std::shared_ptr<taskbar::Taskbar>& bar,
                                                   const ElementPtr& toggle) {
    const ElementPtr root = Element::create_by_type_name("Tallowin.Controls.FloatingStartButton");
    // The button becomes the data context the markup binds against.
    Element::set_value(root, xaml::PropertyIds::get().framework_element_data_context, xaml::layer::local,
                       Value::from_element(button));
    Element::apply_markup(root, app_types::load_view("Controls/FloatingStartButton.xaml"),
                          std::make_shared<xaml::CodeBehindConnector<xaml::ElementWeak>>(root, &run_window_handler));

    ElementPtr mirror_view;
    // The mirror replaces ViewRect: it becomes the root's content when ViewRect sits directly
    // under the root, takes ViewRect's place in any other parent, and goes inside ViewRect when
    // ViewRect has no parent. Without ViewRect there is no mirror and apply_mirror_transform does
    // nothing.
    if (const ElementPtr view_rect = Element::lookup_name(root, "ViewRect")) {
        const ElementPtr mirror = Element::create_by_type_name("VisualMirror");
        render::set_mirror_source(mirror, toggle);
        if (const ElementPtr parent = Element::parent(view_rect)) {
            const auto& ids = xaml::PropertyIds::get();
            if (parent == root) {
                Element::set_value(root, ids.content_control_content, xaml::layer::local, Value::from_element(mirror));
            } else {
                Element::remove_child(parent, view_rect);
                Element::add_child(parent, mirror);
            }
        } else {
            Element::add_child(view_rect, mirror);
        }
        mirror_view = mirror;
    }

    host::WindowParams params;
    // The popup is owned by the bar's window.
    params.owner = bar->window();
    params.class_name = "Tallowin_FloatingStartButton";
    params.style = WS_POPUP;
    params.ex_style = floating_ex_style;
    auto made = host::HostWindow::create(root, params, true);
    if (!made) {
        // When the window cannot be created, the loaded markup is disconnected and nothing is
        // stored.
        Element::disconnect_subtree(root);
        return nullptr;
    }
    const host::HostWindowPtr window = *made;
    // Clicks go through to whatever lies below.
    host::HostWindow::add_message_hook(window, [](const host::HostWindowPtr&, unsigned message, std::uintptr_t,
                                                  std::intptr_t) -> std::optional<std::intptr_t> {
        // Every hit test answers transparent, so the window never takes a mouse message.
        if (message == WM_NCHITTEST) return HTTRANSPARENT;
        return std::nullopt;
    });
    winhelpers::disallow_peek(window->hwnd());
    auto floating = std::make_shared<FloatingStartButton>(FloatingStartButton{window, root, bar});
    floating->mirror = mirror_view;
    // The slide element is subscribed before the first transform so that the initial matrix
    // already includes the slide.
    follow_slide(floating, bar);
    apply_mirror_transform(*floating);
    return floating;
}

}  // namespace

std::shared_ptr<FloatingStartButton> floating_of(const ElementPtr& button) {
    const auto state = Element::attachment<StartButtonState>(button);
    return state ? state->floating : nullptr;
}

bool theme_wants_floating() {
    const auto value = resources::find_application_resource(xaml::ResourceKey::from_name("UseFloatingStartButton"));
    // Only a Boolean true enables the window; a missing resource or one of any other kind disables
    // it.
    return value && value->kind() == xaml::ValueKind::Boolean && value->as_bool().value_or(false);
}

void show_floating(const ElementPtr& button) {
    if (!theme_wants_floating()) return;
    if (Element::get_value(button, xaml::PropertyIds::get().ui_element_visibility)
            .enum_member(xaml::EnumType::Visibility)
            .value_or(0) != visibility_visible)
        return;
    // An existing window is only moved and shown again; a new one is made only when some part of
    // the toggle is on the screen.
    if (const auto floating = floating_of(button)) {
        update_floating_position(button);
        host::HostWindow::show_no_activate(floating->host);
        return;
    }
    const auto bar = taskbar::taskbar_host(button);
    const ElementPtr toggle = start_toggle(button);
    const auto rect = floating_rect(button);
    if (!bar || bar->closed() || !toggle || !rect || !on_screen(*rect, bar)) return;
    const auto floating = make_floating(button, bar, toggle);
    if (!floating) return;
    place(*floating, button);
    host::HostWindow::show_no_activate(floating->host);
    const std::weak_ptr<FloatingStartButton> weak = floating;
    // Each layout pass of the button's tree asks the window to render again, so the mirror keeps
    // up with the toggle; the weak capture lets the record die after destroy_floating.
    layout::add_layout_updated_handler(Element::root(button), [weak] {
        if (const auto live = weak.lock()) request_render(live->host);
    });
    // The record is stored only after the window is placed and shown.
    controls::state_of<StartButtonState>(button)->floating = floating;
}

void hide_floating(const ElementPtr& button) {
    // The window is hidden but the record is kept, so a later show_floating reuses it.
    if (const auto floating = floating_of(button)) ShowWindow(floating->host->hwnd(), SW_HIDE);
}

void update_floating_position(const ElementPtr& button) {
    const auto floating = floating_of(button);
    if (!floating || !is_shown(button)) return;
    place(*floating, button);
}

void set_floating_z_order(const ElementPtr& button, bool topmost) {
    const auto floating = floating_of(button);
    if (!floating) return;
    const auto bar = floating->taskbar.lock();
    if (!bar || bar->closed()) return;
    // When topmost is false, the window goes directly below the bar's window in the z-order.
    SetWindowPos(floating->host->hwnd(), topmost ? HWND_TOPMOST : bar->window(), 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void set_autohide_opacity(const ElementPtr& button, bool shown) {
    // Opacity drops to 0 only when a floating window exists and shown is false; otherwise the
    // button is set fully opaque.
    const double opacity = floating_of(button) && !shown ? 0.0 : 1.0;
    Element::set_value(button, xaml::PropertyIds::get().ui_element_opacity, xaml::layer::local, Value::number(opacity));
}

bool is_shown(const ElementPtr& button) {
    const auto visibility = xaml::PropertyIds::get().ui_element_visibility;
    xaml::Ancestors chain(button);
    // Any element in the chain whose Visibility is not Visible makes the button count as not
    // shown.
    for (ElementPtr element = chain.next(); element; element = chain.next())
        if (Element::get_value(element, visibility).enum_member(xaml::EnumType::Visibility).value_or(0) !=
            visibility_visible)
            return false;
    return true;
}

std::optional<tlx::PixelRect> floating_rect(const ElementPtr& button) {
    const auto box = toggle_box(button);
    if (!box) return std::nullopt;
    // Each edge is converted separately, so the width can differ by a pixel from the unrounded
    // box.
    return tlx::PixelRect{to_pixel(box->left), to_pixel(box->top), to_pixel(box->right), to_pixel(box->bottom)};
}

std::optional<tlx::PixelRect> floating_window_rect(const ElementPtr& button) {
    const auto rect = floating_rect(button);
    const auto bar = taskbar::taskbar_host(button);
    if (!rect || !bar) return std::nullopt;
    return on_screen(*rect, bar);
}

void place_floating_window(const host::HostWindowPtr& window, const std::weak_ptr<taskbar::Taskbar>& weak_bar,
                           const tlx::PixelRect& rect) {
    const HWND hwnd = window->hwnd();
    RECT now{};
    // An unchanged rectangle returns early, which skips both the move and the region update.
    if (GetWindowRect(hwnd, &now) && tlx::PixelRect{now.left, now.top, now.right, now.bottom} == rect) return;
    const std::int32_t width = rect.width(), height = rect.height();
    SetWindowPos(hwnd, nullptr, rect.left, rect.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    request_render(window);

    if (const auto bar = weak_bar.lock(); bar && !bar->closed() && bar->window()) {
        const tlx::PixelRect screen = bar->screen().bounds;
        // The region is in window coordinates: it first clips the window to the screen, then on
        // the bar's edge cuts away the part covering the bar window. For example, with a bottom
        // bar whose top is at 1040 and a window at top 1000 with height 48, b = min(48, 40) = 40.
        std::int32_t l = std::max(0, screen.left - rect.left), t = std::max(0, screen.top - rect.top);
        std::int32_t r = std::min(width, screen.right - rect.left), b = std::min(height, screen.bottom - rect.top);
        RECT bar_rect{};
        GetWindowRect(bar->window(), &bar_rect);
        switch (bar->appbar()->edge()) {
            case taskbar::Edge::Left: l = std::max(l, static_cast<std::int32_t>(bar_rect.right - rect.left)); break;
            case taskbar::Edge::Top: t = std::max(t, static_cast<std::int32_t>(bar_rect.bottom - rect.top)); break;
            case taskbar::Edge::Right: r = std::min(r, static_cast<std::int32_t>(bar_rect.left - rect.left)); break;
            case taskbar::Edge::Bottom: b = std::min(b, static_cast<std::int32_t>(bar_rect.top - rect.top)); break;
        }
        // When nothing is left, the previous region is kept.
        if (t < b && l < r) {
            // A region runs from the window's left edge: only a window laid
            // out right to left itself counts it from the right. The engine
            // mirrors a right-to-left bar's content, not its windows.
            if (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) {
                const std::int32_t old_left = l;
                // Mirrors the span, e.g. width 48, l = 0, r = 40 becomes l = 8, r = 48.
                l = width - r;
                r = width - old_left;
            }
            const HRGN region = CreateRectRgn(l, t, r, b);
            // After SetWindowRgn succeeds, the system owns the region; on failure it is deleted
            // here.
            if (region && !SetWindowRgn(hwnd, region, TRUE)) DeleteObject(region);
        }
    }
    request_render(window);
}

void on_layout_updated(const ElementPtr& button) {
    const auto state = controls::state_of<StartButtonState>(button);
    const bool shown = is_shown(button);
    // When visibility is unchanged, the window is only repositioned; a change shows or hides it
    // and records the new state.
    if (shown == state->was_shown) return update_floating_position(button);
    state->was_shown = shown;
    if (shown)
        show_floating(button);
    else
        hide_floating(button);
}

void on_theme_changed(const ElementPtr& button) {
    if (theme_wants_floating()) {
        // The show and the repositioning are posted to the dispatcher rather than run now, wrapped
        // by controls::weakly with the button.
        dispatcher::post(controls::weakly(button, [](const ElementPtr& live) {
            show_floating(live);
            update_floating_position(live);
        }));
        return;
    }
    destroy_floating(button);
}

void destroy_floating(const ElementPtr& button) {
    const auto state = Element::attachment<StartButtonState>(button);
    // The record is cleared from the state first, so floating_of returns none during teardown and
    // a second call does nothing.
    const auto floating = state ? std::exchange(state->floating, nullptr) : nullptr;
    if (!floating) return;
    if (const ElementPtr slide = floating->slide.lock()) Element::unsubscribe(slide, floating->slide_token);
    host::HostWindow::destroy(floating->host);
    Element::disconnect_subtree(floating->root);
}

}  // namespace start_button
