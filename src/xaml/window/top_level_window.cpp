// Top-level windows: the framed window of a XAML Window root.

#include "xaml/window/top_level_window.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "base/system_module.h"
#include "base/text.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/types/enums.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/routed_events.h"
#include "xaml/window/window_internal.h"

namespace host {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

namespace {

using xaml::ids;

// Styles by ResizeMode member: NoResize, CanMinimize, else resizable.
constexpr DWORD style_no_resize = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;
// The NoResize style has a caption and a system menu but no sizing border and no minimize or
// maximize box. CanMinimize adds only the minimize box.
constexpr DWORD style_can_minimize = style_no_resize | WS_MINIMIZEBOX;
constexpr DWORD style_resizable = WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW;

// Member 0 of SizeToContent. Only members 1 to 3 size the window to its content.
constexpr std::uint8_t size_to_content_manual = 0;

// The value of the Window property of that name; Unset when the element's
// type has no such property.
Value window_property(const ElementPtr& element, std::string_view name) {
    // The member is looked up on the element's own type, so a root type without the property
    // yields an unset Value instead of failing.
    const auto member = types::find_member(element->type_id(), name);
    if (!member || !member->is_property()) return Value();
    return Element::get_value(element, member->property);
}

DWORD style_of(const ElementPtr& element) {
    const auto mode = window_property(element, "ResizeMode").enum_member(xaml::EnumType::ResizeMode);
    // A mode that is neither member 0 nor 1, none included, falls through to the resizable style.
    if (mode == 0u) return style_no_resize;
    if (mode == 1u) return style_can_minimize;
    return style_resizable;
}

std::string title_of(const ElementPtr& element) {
    const std::string* title = window_property(element, "Title").as_string();
    return title ? *title : std::string();
}

// The SizeToContent member, none when the type has none.
std::optional<std::uint8_t> size_to_content(const ElementPtr& element) {
    return window_property(element, "SizeToContent").enum_member(xaml::EnumType::SizeToContent);
}

// The outer rectangle of a client rectangle for the style at that DPI;
// false when it cannot be worked out. Systems without per-DPI adjustment
// use the system DPI's.
bool adjust_rect(RECT& rect, DWORD style, DWORD ex_style, double dpi) {
    using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    // This function is looked up in user32 once at run time. Without it, the fallback ignores
    // `dpi` and uses the system's.
    static const auto adjust_for_dpi =
        winhelpers::system_function<AdjustForDpi>("user32.dll", "AdjustWindowRectExForDpi");
    // The clamp keeps the DPI within UINT's range before the cast.
    const double clamped = std::clamp(dpi, 0.0, 4294967295.0);
    if (adjust_for_dpi) return adjust_for_dpi(&rect, style, FALSE, ex_style, static_cast<UINT>(clamped)) != 0;
    return AdjustWindowRectEx(&rect, style, FALSE, ex_style) != 0;
}

DWORD window_style(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
DWORD window_ex_style(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)); }

// The host's DPI scale: logical units times it give pixels, and 96 times it is the DPI handed to
// `adjust_rect`.
double scale_of(const HostWindowPtr& host) { return host->state()->scale; }

// The icon resource 1 of the executable at a square size; shared, so it
// is never destroyed.
void set_icon(HWND hwnd, WPARAM which, double side) {
    const int pixels = detail::round_pixels(side);
    // At scale 1.5 the small icon is 24 px and the big one 48 px. LR_SHARED leaves the icon to the
    // system, which is why it is never destroyed here.
    HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, pixels, pixels, LR_SHARED);
    if (icon) SendMessageW(hwnd, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
}

// The outer sizes of the Window and the frame dimension each loses.
struct SizePair {
    xaml::PropertyId property;
    // True for the widths, which lose `frame_width_`; false for the heights, which lose
    // `frame_height_`.
    bool horizontal;
};

std::array<SizePair, 6> size_pairs() {
    const auto& p = ids();
    return {{{p.framework_element_width, true},
             {p.framework_element_min_width, true},
             {p.framework_element_max_width, true},
             {p.framework_element_height, false},
             {p.framework_element_min_height, false},
             {p.framework_element_max_height, false}}};
}

// The number at the highest layer from local down that holds one.
std::optional<double> outer_size(const ElementPtr& element, xaml::PropertyId property) {
    // Layers are read from local downward. A layer whose stored value is not a number is passed
    // over for the layers below it.
    for (int layer = xaml::layer::local; layer >= 0; --layer) {
        const auto stored = Element::layer_value(element, property, static_cast<xaml::ValueLayer>(layer));
        const Value* value = stored ? stored->value() : nullptr;
        if (!value) continue;
        if (const auto number = value->as_number()) return number;
    }
    return std::nullopt;
}

bool is_size_property(xaml::PropertyId property) {
    // `any_property` counts as a size change, so a notice that names no single property still
    // reapplies the sizes.
    if (property == xaml::any_property) return true;
    for (const SizePair& pair : size_pairs())
        if (pair.property == property) return true;
    return false;
}

}  // namespace

TopLevelWindow::TopLevelWindow(ElementPtr window, HostWindowPtr host)
    : window_(std::move(window)), host_(std::move(host)) {}

TopLevelWindow::~TopLevelWindow() {
    // This undoes everything `create` registered, so neither the element nor the host calls into a
    // destroyed record.
    for (const std::uint64_t token : subscriptions_) Element::unsubscribe(window_, token);
    HostWindow::remove_message_hook(host_, hook_id_);
    HostWindow::set_closing(host_, nullptr);
    HostWindow::set_size_changed(host_, nullptr);
}

tlx::Result<TopLevelWindowPtr> TopLevelWindow::create(const ElementPtr& window, const std::string& class_name) {
    // The host window gets the root's Title and the style from its ResizeMode, with no parent and
    // no extended style.
    auto made =
        HostWindow::create(window, WindowParams{nullptr, title_of(window), class_name, style_of(window), 0}, false);
    if (!made.ok()) return made.error();
    const TopLevelWindowPtr record = TopLevelWindowPtr::make(window, *made);
    // Every callback below captures this weak reference. The callbacks therefore never keep the
    // record alive, and they do nothing once it is gone.
    record->self_ = xaml::WeakRc<TopLevelWindow>(record);
    const HWND hwnd = record->host_->hwnd();

    // The frame is measured first because `apply_size_properties` subtracts it from the outer
    // sizes.
    update_frame_size(record);
    apply_size_properties(record);

    const double scale = scale_of(record->host_);
    set_icon(hwnd, ICON_SMALL, 16 * scale);
    set_icon(hwnd, ICON_BIG, 32 * scale);

    if (const auto title = types::find_member(window->type_id(), "Title"); title && title->is_property()) {
        record->subscriptions_.push_back(
            Element::subscribe(window, xaml::SubscriptionFilter::one(title->property),
                               [weak = record->self_](const ElementPtr& e, xaml::PropertyId) {
                                   if (const TopLevelWindowPtr live = weak.lock())
                                       SetWindowTextW(live->host_->hwnd(), tlx::to_wide(title_of(e)).c_str());
                               }));
    }
    record->subscriptions_.push_back(Element::subscribe(
        window, xaml::SubscriptionFilter::every(), [weak = record->self_](const ElementPtr&, xaml::PropertyId changed) {
            // Any property change arrives here. Only the Width, Height and limit properties
            // reapply the outer-to-client translation.
            if (!is_size_property(changed)) return;
            if (const TopLevelWindowPtr live = weak.lock()) apply_size_properties(live);
        }));

    const auto content_sizing = size_to_content(window);
    // Only members 1 to 3 install the size-changed callback, which fits the frame around the
    // laid-out content. Manual, none or any other member leaves the window to be sized from Width
    // and Height in `show`.
    if (content_sizing && *content_sizing != size_to_content_manual && *content_sizing <= 3) {
        HostWindow::set_size_changed(record->host_, [weak = record->self_](std::uint32_t width, std::uint32_t height) {
            if (const TopLevelWindowPtr live = weak.lock()) on_size_to_content(live, width, height);
        });
    }
    HostWindow::set_closing(record->host_, [weak = record->self_] {
        const TopLevelWindowPtr live = weak.lock();
        // Closing goes ahead once the record is gone; otherwise `on_closing` decides.
        return !live || on_closing(live);
    });
    record->hook_id_ = HostWindow::add_message_hook(
        record->host_,
        [weak = record->self_](const HostWindowPtr&, unsigned message, std::uintptr_t wparam,
                               std::intptr_t) -> std::optional<std::intptr_t> {
            // Both messages fall through with nullopt, so the host's own handling still runs. The
            // DPI change is handled later on the dispatcher, not inside the hook.
            if (message == WM_ACTIVATE) {
                if (const TopLevelWindowPtr live = weak.lock())
                    Element::raise_event(live->window_, LOWORD(wparam) == WA_INACTIVE ? "Deactivated" : "Activated");
            } else if (message == WM_DPICHANGED) {
                dispatcher::post([weak] {
                    if (const TopLevelWindowPtr live = weak.lock()) {
                        update_frame_size(live);
                        apply_size_properties(live);
                    }
                });
            }
            return std::nullopt;
        });
    return record;
}

// The frame is measured by growing a 100×100 client rectangle to its outer rectangle. At scale
// 1.25, an outer rectangle of 120×147 px gives a frame of 16 by 37.6 logical units. When
// adjustment fails, the frame is 0.
void TopLevelWindow::update_frame_size(const TopLevelWindowPtr& window) {
    const HWND hwnd = window->host_->hwnd();
    const double scale = scale_of(window->host_);
    RECT rect{0, 0, 100, 100};
    if (!adjust_rect(rect, window_style(hwnd), window_ex_style(hwnd), 96 * scale)) rect = RECT{0, 0, 100, 100};
    window->frame_width_ = (rect.right - rect.left - 100) / scale;
    window->frame_height_ = (rect.bottom - rect.top - 100) / scale;
}

void TopLevelWindow::apply_size_properties(const TopLevelWindowPtr& window) {
    // `set_value` below notifies the size subscription, which calls back into this function. The
    // nested call returns at once.
    if (std::exchange(window->applying_sizes_, true)) return;
    const ElementPtr& element = window->window_;
    bool changed = false;
    for (const SizePair& pair : size_pairs()) {
        const double frame = pair.horizontal ? window->frame_width_ : window->frame_height_;
        const auto outer = outer_size(element, pair.property);
        const auto current = Element::layer_value(element, pair.property, xaml::layer::current);
        // The Window's sizes are outer sizes while the element's layout sizes the client area, so
        // the current layer holds the outer size minus the frame, never less than 0. Width 800
        // with a frame of 16 gives 784. It is written only when it differs, so an unchanged value
        // requests no pass.
        if (outer && std::isfinite(*outer)) {
            const Value client = Value::number(std::max(*outer - frame, 0.0));
            const Value* held = current ? current->value() : nullptr;
            if (!held || !Value::equals(*held, client)) {
                Element::set_value(element, pair.property, xaml::layer::current, client);
                changed = true;
            }
        } else if (current) {
            // With no finite outer size, the translation is removed so the other layers apply
            // again.
            Element::clear_value(element, pair.property, xaml::layer::current);
            changed = true;
        }
    }
    window->applying_sizes_ = false;
    // Limits that stay as they were leave the laid-out window as it is.
    if (changed) HostWindow::request_pass(window->host_);
}

void TopLevelWindow::add_closed_callback(const TopLevelWindowPtr& window, std::function<void()> callback) {
    // Each callback is held as a shared pointer to a const function. The label names the
    // collection for its borrow.
    auto shared = std::make_shared<const std::function<void()>>(std::move(callback));
    window->closed_callbacks_.borrow_mut("a window's closed callbacks")->push_back(std::move(shared));
}

void TopLevelWindow::show(const TopLevelWindowPtr& window) {
    const HostWindowPtr& host = window->host_;
    const HWND hwnd = host->hwnd();
    const ElementPtr& element = window->window_;
    const double scale = scale_of(host);

    const auto content_sizing = size_to_content(element);
    // Manual, unreadable or unknown sizing sets the outer size in pixels from the frame plus Width
    // and Height. Width 800, a frame of 16 and scale 1.5 give 1224 px. Both values must be finite.
    if (!content_sizing || *content_sizing == size_to_content_manual || *content_sizing > 3) {
        const double width = Element::get_f64(element, ids().framework_element_width);
        const double height = Element::get_f64(element, ids().framework_element_height);
        if (std::isfinite(width) && std::isfinite(height))
            SetWindowPos(hwnd, nullptr, 0, 0, detail::round_pixels((window->frame_width_ + width) * scale),
                         detail::round_pixels((window->frame_height_ + height) * scale),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // A window laid out before it shows (at its final size and place) is
    // not laid out again.
    HostWindow::update_if_needed(host);

    const auto left = window_property(element, "Left").as_number();
    const auto top = window_property(element, "Top").as_number();
    // Left and Top are logical units and are scaled to pixels. Both must be finite, or the place
    // the system chose stays.
    if (left && top && std::isfinite(*left) && std::isfinite(*top))
        SetWindowPos(hwnd, nullptr, detail::round_pixels(*left * scale), detail::round_pixels(*top * scale), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    HostWindow::update_if_needed(host);

    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    // Loaded runs through the subtree only on a host's first show, since `shown` is flipped here.
    if (!std::exchange(host->state_mut()->shown, true)) Element::visit_subtree(element, tree::raise_loaded);

    // ContentRendered is posted to run after `show` returns. It is skipped once the window is
    // closing or the record is gone.
    dispatcher::post([weak = window->self_] {
        const TopLevelWindowPtr live = weak.lock();
        if (live && !live->closing_) Element::raise_event(live->window_, "ContentRendered");
    });
}

bool TopLevelWindow::on_closing(const TopLevelWindowPtr& window) {
    xaml::EventArgs args;
    args.name = xaml::make_text("Closing");
    args.source = window->window_;
    bubble(args);
    // A handler that marks Closing as handled keeps the window open; returning false tells the
    // host not to close.
    if (args.handled) return false;
    // `closing_` is set once, so `on_closed` is posted only once even when closing is asked for
    // again.
    if (!std::exchange(window->closing_, true)) dispatcher::post([window] { on_closed(window); });
    return true;
}

void TopLevelWindow::on_closed(const TopLevelWindowPtr& window) {
    // Closed comes first, then each callback in the order it was added, then the tree is
    // disconnected.
    Element::raise_event(window->window_, "Closed");
    const auto callbacks = window->closed_callbacks_.get("a window's closed callbacks");
    for (const auto& callback : callbacks) (*callback)();
    Element::disconnect_subtree(window->window_);
}

void TopLevelWindow::on_size_to_content(const TopLevelWindowPtr& window, std::uint32_t width, std::uint32_t height) {
    const HWND hwnd = window->host_->hwnd();
    // The host gives the client size in pixels as unsigned values. Each is capped at LONG's
    // maximum before it goes into the signed RECT.
    RECT rect{0, 0, static_cast<LONG>(std::min<std::uint32_t>(width, std::numeric_limits<LONG>::max())),
              static_cast<LONG>(std::min<std::uint32_t>(height, std::numeric_limits<LONG>::max()))};
    // The size stays as it was when the outer rectangle cannot be worked out.
    if (!adjust_rect(rect, window_style(hwnd), window_ex_style(hwnd), 96 * scale_of(window->host_))) return;
    SetWindowPos(hwnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace host
