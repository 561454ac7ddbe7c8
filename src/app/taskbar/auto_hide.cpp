// An auto-hide bar sliding its content off the screen and back, and every
// bar stepping back for full-screen programs.

#include <windows.h>

#include <fmt/format.h>

#include "app/core/app_records.h"
#include "app/taskbar/later_controls.h"
#include "app/taskbar/taskbar.h"
#include "base/logging.h"
#include "settings/store.h"
#include "shell/appbars/fullscreen.h"
#include "shell/runtime/winhelpers.h"
#include "xaml/render/render.h"
#include "xaml/types/graphics.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace taskbar {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// Period of the repeating slide timer, plus the hold length and the near-zero opacity of a hidden
// transparent bar.
constexpr std::uint32_t frame_interval_ms = 15;
constexpr std::uint32_t hold_ms = 1000;
constexpr double hidden_opacity = 0.01;

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

// Null when the root's type has no AutoHideElement property; every slide step then does nothing.
ElementPtr Taskbar::auto_hide_element() const {
    const auto member = types::find_member(root_->type_id(), "AutoHideElement");
    if (!member || !member->is_property()) return nullptr;
    return Element::get_value(root_, member->property).as_element();
}

// Acts only when the result changes. While the appbar is setting up, only the flag and the
// AllowAutoHide property change and no slide starts.
void Taskbar::update_allow_auto_hide() {
    const bool hold_pending = hold_timer_ && dispatcher::has_timer(*hold_timer_);
    const bool allowed = !hold_pending && !(start_menu_open && appbar_->screen().is_primary) && open_popups <= 0 &&
                         appbar_->mode() == AppBarMode::AutoHide && !mouse_over && !context_menu_open && !drag_over &&
                         keyboard_mode_count == 0;
    if (allowed == allow_auto_hide_) return;
    allow_auto_hide_ = allowed;
    set_root_property("AllowAutoHide", Value::boolean(allowed));
    if (!appbar_->setting_up()) animate_auto_hide(allowed, false);
}

// Removes the running slide, if any, and kills its timer.
void Taskbar::end_animation() {
    if (const auto running = animation_.take("the auto-hide slide")) dispatcher::kill_timer(running->timer);
}

// The target is 0 to show. To hide, the target comes from hidden_offset with the bar's thickness
// across its edge: height for horizontal edges, width otherwise. A hide request outside auto-hide
// mode returns before ending any running slide. Each slide starts from the current offset, so a
// reversal mid-slide continues from where the bar is, and the first frame runs at once.
void Taskbar::animate_auto_hide(bool hide, bool at_once) {
    const ElementPtr element = auto_hide_element();
    if (!element) return;
    double target = 0;
    if (hide) {
        if (appbar_->mode() != AppBarMode::AutoHide) return;
        const double t = is_horizontal(appbar_->edge()) ? appbar_->height() : appbar_->width();
        // The translation applies in the coordinates of what holds the
        // element: the root, which is what slides, has nothing above it
        // and moves in the screen's own direction in every language.
        const ElementPtr holder = Element::parent(element);
        target = hidden_offset(appbar_->edge(), t, holder && render::right_to_left(holder));
    }
    end_animation();
    const std::weak_ptr<Taskbar> weak = weak_from_this();
    AutoHideAnimation slide;
    slide.start = environment().now();
    slide.from = auto_hide_offset_;
    slide.to = target;
    slide.delay_ms = hide && !at_once ? hide_delay_ms : 0;
    slide.duration_ms = hide ? hide_duration_ms : show_duration_ms;
    slide.hiding = hide;
    slide.timer = dispatcher::set_timer(frame_interval_ms, true, [weak] {
        if (const auto live = weak.lock(); live && !live->closed()) live->auto_hide_frame();
    });
    animation_.set(slide, "the auto-hide slide");
    auto_hide_frame();
}

// Nothing happens until the delay has passed. The first frame after it removes the blur when
// hiding, or restores full opacity and the start button when showing. When progress reaches 1, the
// slide ends; a finished hide may set the near-zero opacity, and a finished show brings back the
// blur once hiding is no longer allowed.
void Taskbar::auto_hide_frame() {
    std::optional<AutoHideAnimation> slide = animation_.get("the auto-hide slide");
    if (!slide) return;
    const double elapsed = std::max(0.0, milliseconds(environment().now() - slide->start));
    const double t = elapsed - slide->delay_ms;
    if (t < 0) return;
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    const ElementPtr start_button = Element::lookup_name(root_, "StartButton");
    if (!slide->started) {
        slide->started = true;
        // slide is a copy, so the stored animation is marked too; otherwise every frame would
        // repeat these first steps.
        animation_.borrow_mut("the auto-hide slide")->value().started = true;
        if (slide->hiding) {
            if (blur_applied_ && transparency_allowed_ && allow_auto_hide_)
                winhelpers::set_blur_behind(appbar_->window(), false);
        } else {
            const auto opacity = Element::get_value(root_, ids.ui_element_opacity).as_number();
            if (opacity && *opacity < 1)
                Element::set_value(root_, ids.ui_element_opacity, xaml::layer::local, Value::number(1.0));
            if (start_button) later::set_start_button_autohide_opacity(start_button, true);
        }
    }
    const double p = slide_progress(t, slide->duration_ms);
    set_auto_hide_offset(slide_offset(slide->from, slide->to, p));
    if (p < 1) return;
    end_animation();
    if (slide->hiding) {
        const bool transparent = zq_settings::with([](const zq_settings::Settings& s) { return s.auto_hide_transparent; });
        if (transparent && transparency_allowed_ && allow_auto_hide_)
            Element::set_value(root_, ids.ui_element_opacity, xaml::layer::local, Value::number(hidden_opacity));
        if (allow_auto_hide_ && start_button) later::set_start_button_autohide_opacity(start_button, false);
    } else if (blur_applied_ && transparency_allowed_ && !allow_auto_hide_) {
        winhelpers::set_blur_behind(appbar_->window(), true);
    }
}

// Moves vertically for horizontal edges and horizontally otherwise. The offset is stored even
// without an element so that the next slide starts from it.
void Taskbar::set_auto_hide_offset(double offset) {
    auto_hide_offset_ = offset;
    const ElementPtr element = auto_hide_element();
    if (!element) return;
    const bool horizontal = is_horizontal(appbar_->edge());
    const xaml::TranslateTransform move{horizontal ? 0 : offset, horizontal ? offset : 0};
    Element::set_value(element, xaml::PropertyIds::get().ui_element_render_transform, xaml::layer::current,
                       Value::transform(std::make_shared<const xaml::Transform>(xaml::Transform{move})));
}

// Shows the bar at once and restarts the hold timer. update_allow_auto_hide then sees the pending
// hold and disallows hiding.
void Taskbar::hold_auto_hide() {
    if (appbar_->mode() != AppBarMode::AutoHide) return;
    if (const auto hold = std::exchange(hold_timer_, std::nullopt)) dispatcher::kill_timer(*hold);
    animate_auto_hide(false, true);
    const std::weak_ptr<Taskbar> weak = weak_from_this();
    hold_timer_ = dispatcher::set_timer(hold_ms, false, [weak] {
        if (const auto live = weak.lock(); live && !live->closed()) live->on_hold_ended();
    });
    update_allow_auto_hide();
}

// Forcing the flag false makes update_allow_auto_hide see a change when hiding is allowed again,
// which starts a delayed hide. The call after it replaces that slide with an immediate one.
void Taskbar::on_hold_ended() {
    hold_timer_.reset();
    allow_auto_hide_ = false;
    update_allow_auto_hide();
    if (allow_auto_hide_) animate_auto_hide(true, true);
}

// ---- full-screen programs ----

bool Taskbar::has_full_screen_app() const {
    // An app counts when it is on this bar's screen or spans the virtual screen; without a
    // full-screen service there is none.
    if (!services_->full_screen) return false;
    const std::string& device = appbar_->screen().device_name;
    for (const FullScreenApp& app : services_->full_screen->full_screen_apps())
        if (app.screen_name == device || app.virtual_screen) return true;
    return false;
}

// Concedes only while in front and returns only while not in front, so repeated calls with an
// unchanged state do nothing.
void Taskbar::update_fullscreen_state() {
    std::optional<FullScreenApp> found;
    if (services_->full_screen) {
        const std::string& device = appbar_->screen().device_name;
        for (const FullScreenApp& app : services_->full_screen->full_screen_apps()) {
            if (app.screen_name != device && !app.virtual_screen) continue;
            found = app;
            break;
        }
    }
    if (found && appbar_->in_front()) {
        concede_to_fullscreen_app(*found);
    } else if (!found && !appbar_->in_front()) {
        return_to_normal_state();
    }
}

void Taskbar::concede_to_fullscreen_app(const FullScreenApp& app) {
    const std::string& device = appbar_->screen().device_name;
    // A bar outside Normal mode ignores a reported app whose window rectangle differs from its
    // screen rectangle.
    if (appbar_->mode() != AppBarMode::Normal && app.reported && app.window_rect != app.screen_rect) {
        logging::log(logging::debug, fmt::format("AppBarWindow: Taskbar on {} ignoring full-screen app", device));
        return;
    }
    logging::log(logging::debug, fmt::format("AppBarWindow: Taskbar on {} conceding to full-screen app", device));
    appbar_->set_in_front(false);
    SetWindowPos(appbar_->window(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    if (const ElementPtr start_button = Element::lookup_name(root_, "StartButton"))
        later::set_start_button_floating_z_order(start_button, false);
}

void Taskbar::return_to_normal_state() {
    logging::log(logging::debug,
                 fmt::format("AppBarWindow: Taskbar on {} returning to normal state", appbar_->screen().device_name));
    appbar_->set_in_front(true);
    // The raising flag is set only around the topmost SetWindowPos call.
    appbar_->set_raising(true);
    SetWindowPos(appbar_->window(), HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    appbar_->set_raising(false);
    if (const ElementPtr start_button = Element::lookup_name(root_, "StartButton"))
        later::set_start_button_floating_z_order(start_button, true);
}

// Opening the start menu over a full-screen app brings the bar forward and marks that it should
// step back at the next activation.
void Taskbar::on_start_menu_changed(bool open) {
    if (!open || !has_full_screen_app()) return;
    reconcede_pending = true;
    return_to_normal_state();
}

void Taskbar::on_window_activated(HWND window) {
    // The exchange clears the mark at every activation, so only the first activation after the
    // menu opened is checked. The bar steps back only when the activated window belongs to a
    // full-screen app.
    if (!std::exchange(reconcede_pending, false) || !has_full_screen_app()) return;
    for (const FullScreenApp& app : services_->full_screen->full_screen_apps()) {
        if (app.window != window) continue;
        concede_to_fullscreen_app(app);
        return;
    }
}

}  // namespace taskbar
