// Host windows: creation with the window class, the thread's registry,
// message hooks, showing, destroying, capture and the pressed element.

#include "xaml/window/host_window.h"

#include <windows.h>
#include <d2d1_1.h>
#include <ole2.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/files.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "base/system_module.h"
#include "base/text.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/winhelpers.h"
#include "xaml/render/device.h"
#include "xaml/render/hooks.h"
#include "xaml/tree/attachments.h"
#include "xaml/window/text_positions.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/type_kinds.h"
#include "xaml/window/presentation.h"
#include "xaml/window/window_internal.h"
#include "xaml/window/window_proc.h"

namespace host {

using xaml::Element;
using xaml::ElementPtr;

namespace {

// Trivially destructible, so a plain thread-local record is safe here.
thread_local Counters thread_counters;

// The thread's windows and the window classes it registered.
struct Registry {
    // Each entry is weak, so the registry never keeps a window alive; lookups lock it and treat an
    // expired entry as no window.
    std::unordered_map<HWND, xaml::WeakRc<HostWindow>> windows;
    // Every class name this thread asked for.
    std::vector<std::string> classes;
    // The classes whose registration this thread made; unregistered when the
    // thread ends (which fails, harmlessly, while windows of them exist).
    std::vector<std::wstring> registered;

    Registry() = default;
    // Not copyable: a copy would unregister the same class names a second time when it ends.
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;
    // Unregisters each class this thread registered itself, by name and module handle.
    ~Registry() {
        for (const std::wstring& name : registered) UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr));
    }
};

// One Registry per thread; registry() returns the calling thread's record.
tlx::PerThread<Registry> registries;

Registry& registry() { return registries.get_or_leaked(); }

// CS_DBLCLKS makes the window receive double-click messages. Only a successful registration is
// recorded, so a class another thread registered first is never unregistered by this thread.
void register_class(const std::string& name) {
    const std::wstring wide = tlx::to_wide(name);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = wide.c_str();
    if (RegisterClassExW(&wc)) registry().registered.push_back(wide);
}

// Registers the class the first time the thread asks for it; a failure (the
// class exists already) is ignored.
void ensure_class(const std::string& name) {
    Registry& r = registry();
    // The name is recorded before registering, so a failed registration is not tried again here;
    // create retries through register_class when the class turns out to be gone.
    if (std::find(r.classes.begin(), r.classes.end(), name) != r.classes.end()) return;
    r.classes.push_back(name);
    register_class(name);
}

// GetDpiForWindow is looked up once at run time; when user32 lacks it, scale_for_dpi is given 0.
double window_scale(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto get_dpi = winhelpers::system_function<GetDpiForWindowFn>("user32.dll", "GetDpiForWindow");
    return scale_for_dpi(get_dpi ? get_dpi(hwnd) : 0);
}

std::string error_text(DWORD error) {
    // A window refused by its own creation message may leave no error code:
    // not "Success".
    const std::string text = error ? files::system_message(error) : winhelpers::creation_error_text(error);
    // HRESULT_FROM_WIN32 puts a nonzero Win32 code into the 0x8007xxxx range: error 5 gives
    // "HRESULT(0x80070005) " plus its text, while 0 gives "HRESULT(0x00000000)". The space appears
    // only when there is text.
    return fmt::format("HRESULT(0x{:08X}){}{}", static_cast<std::uint32_t>(HRESULT_FROM_WIN32(error)),
                       text.empty() ? "" : " ", text);
}

// In `detail::Kind` order.
constexpr std::array<std::string_view, static_cast<std::size_t>(detail::Kind::Count)> kind_type_names{
    "Control",       "ButtonBase", "RepeatButton", "Thumb",        "TextBox",
    "ComboBoxItem",  "ComboBox",   "ListBoxItem",  "TabItem",      "Selector",
    "TextBlock",     "AccessText", "ScrollViewer", "ScrollContentPresenter",
    "Hyperlink",     "Span",       "Run",          "LineBreak",
};

}  // namespace

namespace detail {

// The table is built once from kind_type_names, so a kind's bit depends on its position in that
// array.
std::uint32_t kinds_of(xaml::TypeId type) {
    static const types::TypeKinds table(kind_type_names);
    return table.of(type);
}

// The entry is erased only when no window is given, when it refers to this window, or when it has
// expired; an entry held by another live window under that handle is kept. The weak reference is
// moved out so it is released only after the erase. The cache purge is posted to the dispatcher
// rather than run here.
void forget_window(HWND hwnd, const HostWindow* window) {
    Registry& r = registry();
    const auto it = r.windows.find(hwnd);
    if (it != r.windows.end() && (!window || it->second.refers_to(window) || it->second.expired())) {
        xaml::WeakRc<HostWindow> released = std::move(it->second);
        r.windows.erase(it);
    }
    if (const auto forget = hooks().forget_window) forget(hwnd);
    dispatcher::post([] { render::purge_window_caches(); });
}

}  // namespace detail

Counters& counters() { return thread_counters; }

// Infinite content limits mean no limit until set_content_limits is called.
HostWindow::HostWindow(ElementPtr root, bool layered) : root_(std::move(root)) {
    auto s = state_mut();
    s->layered = layered;
    s->max_content_width = std::numeric_limits<double>::infinity();
    s->max_content_height = std::numeric_limits<double>::infinity();
}

// A window that never got a handle has nothing to undo. Exchanging `destroyed` makes this the only
// path that destroys the Win32 window, and it does nothing once destroy or the window procedure
// got there first. The braces end the state access before the Win32 calls below, which send
// messages to the window procedure.
HostWindow::~HostWindow() {
    if (!hwnd_) return;
    bool destroyed = false;
    {
        auto s = state_mut();
        destroyed = std::exchange(s->destroyed, true);
        s->target = nullptr;
    }
    if (destroyed) return;
    // Out of the registry first: the window procedure finds no record while
    // the Win32 window goes.
    detail::forget_window(hwnd_, this);
    RevokeDragDrop(hwnd_);
    DestroyWindow(hwnd_);
}

// The HostWindow exists before its Win32 window. After a failure nothing is registered for it and
// the error comes back as an HRESULT. On success the handle is registered and the scale is stored
// both in the window state and in the root's RootHostInfo.
tlx::Result<HostWindowPtr> HostWindow::create(const ElementPtr& root, const WindowParams& params, bool layered) {
    ensure_class(params.class_name);
    winhelpers::watch_destructions();
    tree::register_root(root);
    HostWindowPtr window = HostWindowPtr::make(root, layered);

    const std::wstring class_name = tlx::to_wide(params.class_name);
    const std::wstring title = tlx::to_wide(params.title);
    const DWORD ex_style = params.ex_style | (layered ? WS_EX_LAYERED : 0);
    const auto make = [&] {
        // The window starts at 0,0 with size 1×1.
        return CreateWindowExW(ex_style, class_name.c_str(), title.c_str(), params.style, 0, 0, 1, 1, params.owner,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    };
    HWND hwnd = make();
    // Read at once, before any other call can overwrite the last error; 0 when creation succeeded.
    const DWORD made_error = hwnd ? 0 : GetLastError();
    if (made_error == ERROR_CANNOT_FIND_WND_CLASS || made_error == ERROR_CLASS_DOES_NOT_EXIST) {
        // Another thread that had registered the class ended and took it along.
        register_class(params.class_name);
        hwnd = make();
    }
    if (!hwnd) {
        // Read again, because the retry may have replaced the first error.
        const DWORD error = GetLastError();
        const std::string message = fmt::format("CreateWindowExW: {}", error_text(error));
        logging::log(logging::error, fmt::format("Unable to create a {} window: {}", params.class_name,
                                                 error_text(error)));
        return tlx::fail(message, static_cast<std::uint32_t>(HRESULT_FROM_WIN32(error)));
    }

    window->hwnd_ = hwnd;
    // insert_or_assign replaces any stale entry left under the same handle.
    registry().windows.insert_or_assign(hwnd, xaml::WeakRc<HostWindow>(window));
    const double scale = window_scale(hwnd);
    window->state_mut()->scale = scale;
    const auto info = Element::attachment_or_default<xaml::RootHostInfo>(root);
    info->scale = scale;
    info->layout_request_callback.set(std::make_shared<const xaml::Action>(request_layout_callback(window)),
                                      "the layout-request callback");
    return window;
}

// Marks the window as destroying and clears `shown`, so Unloaded runs at most once and only for a
// window that was shown. A window already destroyed is left alone.
void HostWindow::destroy(const HostWindowPtr& window) {
    bool was_shown = false;
    {
        auto s = window->state_mut();
        if (s->destroyed) return;
        s->destroying = true;
        was_shown = std::exchange(s->shown, false);
    }
    if (was_shown) Element::visit_subtree(window->root_, tree::raise_unloaded);
    // An Unloaded handler may have destroyed the window already.
    if (window->state()->destroyed) return;
    RevokeDragDrop(window->hwnd_);
    DestroyWindow(window->hwnd_);
}

// Ids come from a per-window counter that is incremented before use, so each hook of a window gets
// a new id for remove_message_hook.
std::uint64_t HostWindow::add_message_hook(const HostWindowPtr& window, MessageHookCallback callback) {
    auto shared = std::make_shared<const MessageHookCallback>(std::move(callback));
    auto s = window->state_mut();
    const std::uint64_t id = ++s->next_hook_id;
    s->hooks.push_back(MessageHook{id, std::move(shared)});
    return id;
}

// stable_partition keeps the other hooks in order. The removed hooks move into `removed` and are
// destroyed after the state block ends, not while the state is held. An unknown id removes
// nothing.
void HostWindow::remove_message_hook(const HostWindowPtr& window, std::uint64_t id) {
    std::vector<MessageHook> removed;
    {
        auto s = window->state_mut();
        auto& list = s->hooks;
        const auto kept = std::stable_partition(list.begin(), list.end(),
                                                [id](const MessageHook& hook) { return hook.id != id; });
        removed.assign(std::make_move_iterator(kept), std::make_move_iterator(list.end()));
        list.erase(kept, list.end());
    }
}

// A pass runs before the window is shown, so its first frame is laid out. Loaded is raised only on
// the first show.
void HostWindow::show_no_activate(const HostWindowPtr& window) {
    detail::run_pass(window, true);
    ShowWindow(window->hwnd_, SW_SHOWNOACTIVATE);
    bool first = false;
    {
        auto s = window->state_mut();
        first = !std::exchange(s->shown, true);
    }
    if (first) Element::visit_subtree(window->root_, tree::raise_loaded);
}

// The previous capture's weak reference is dropped outside the state block; SetCapture routes the
// mouse to the whole window, and `capture` names the element.
void HostWindow::set_capture(const HostWindowPtr& window, const ElementPtr& element) {
    std::optional<xaml::ElementWeak> previous;
    {
        auto s = window->state_mut();
        previous = std::exchange(s->capture, xaml::ElementWeak(element));
    }
    SetCapture(window->hwnd_);
}

// ReleaseCapture is called only when an element held the capture. The state is cleared first, so
// the capture-change message ReleaseCapture sends finds no captured element.
void HostWindow::release_capture(const HostWindowPtr& window) {
    std::optional<xaml::ElementWeak> captured;
    {
        auto s = window->state_mut();
        captured = std::exchange(s->capture, std::nullopt);
    }
    if (!captured) return;
    captured.reset();
    ReleaseCapture();
}

// IsPressed is cleared on the current layer only, and only if the pressed element is still alive.
void HostWindow::clear_pressed(const HostWindowPtr& window) {
    std::optional<xaml::ElementWeak> pressed;
    {
        auto s = window->state_mut();
        pressed = std::exchange(s->pressed, std::nullopt);
    }
    if (!pressed) return;
    if (const ElementPtr element = pressed->lock())
        Element::clear_value(element, xaml::PropertyIds::get().button_base_is_pressed, xaml::layer::current);
}

// An empty callback stores nullptr, which removes the previous one.
void HostWindow::set_size_changed(const HostWindowPtr& window, SizeChangedCallback callback) {
    window->size_changed_.set(callback ? std::make_shared<const SizeChangedCallback>(std::move(callback)) : nullptr,
                              "a host window's size-changed callback");
}

void HostWindow::set_closing(const HostWindowPtr& window, ClosingCallback callback) {
    window->closing_.set(callback ? std::make_shared<const ClosingCallback>(std::move(callback)) : nullptr,
                         "a host window's closing callback");
}

void HostWindow::set_content_limits(const HostWindowPtr& window, double max_width, double max_height) {
    auto s = window->state_mut();
    s->max_content_width = max_width;
    s->max_content_height = max_height;
}

std::shared_ptr<const SizeChangedCallback> HostWindow::size_changed() const {
    return size_changed_.get("a host window's size-changed callback");
}

std::shared_ptr<const ClosingCallback> HostWindow::closing() const {
    return closing_.get("a host window's closing callback");
}

// Forces a redraw of the whole window on the next pass.
void HostWindow::request_pass(const HostWindowPtr& window) {
    window->state_mut()->redraw_whole = true;
    detail::post_pass(window);
}

void detail::post_pass(const HostWindowPtr& window) {
    {
        auto s = window->state_mut();
        // layout_pending merges requests: at most one deferred-pass message is posted until the
        // pass clears the flag, and none once the window is destroyed.
        if (s->destroyed || std::exchange(s->layout_pending, true)) return;
    }
    ++thread_counters.posts;
    PostMessageW(window->hwnd(), deferred_pass_message, 0, 0);
}

// Returns none for an unknown handle and for a window already gone.
std::optional<HostWindowPtr> host_window_by_hwnd(HWND hwnd) {
    Registry& r = registry();
    const auto it = r.windows.find(hwnd);
    if (it == r.windows.end()) return std::nullopt;
    HostWindowPtr window = it->second.lock();
    if (!window) return std::nullopt;
    return window;
}

// Linear scan over the thread's windows: peek checks each root without locking, and only the match
// is locked.
std::optional<HostWindowPtr> host_window_of(const ElementPtr& element) {
    const ElementPtr root = Element::visual_root(element);
    for (const auto& [hwnd, weak] : registry().windows) {
        const HostWindow* window = weak.peek();
        if (window && window->root() == root) return weak.lock();
    }
    return std::nullopt;
}

// Strong references to the live windows, in the map's unspecified order.
std::vector<HostWindowPtr> all_windows() {
    std::vector<HostWindowPtr> live;
    for (const auto& [hwnd, weak] : registry().windows)
        if (HostWindowPtr window = weak.lock()) live.push_back(std::move(window));
    return live;
}

// Holds the window weakly, so the root's callback neither keeps the window alive nor acts after it
// is gone.
xaml::Action request_layout_callback(const HostWindowPtr& window) {
    return [weak = xaml::WeakRc<HostWindow>(window)] {
        if (const HostWindowPtr live = weak.lock()) detail::post_pass(live);
    };
}

namespace {

// Targets are objects of the device: they go before a reset or the end of
// the thread's graphics lets the device go.
void drop_targets() {
    for (const HostWindowPtr& window : all_windows()) window->state_mut()->target = nullptr;
}

// Makes repeated install calls harmless.
void add_once(std::vector<void (*)()>& listeners, void (*listener)()) {
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
}

}  // namespace

// Adds the text hit-testing hooks to the host hooks, then hooks the render layer's schedule,
// device-reset and shutdown lists.
void install() {
    Hooks input = hooks();
    input.text_position_at = &text_position_at;
    input.caret_position_at = &caret_position_at;
    set_hooks(input);

    render::Hooks h = render::hooks();
    h.schedule_render_all = &schedule_render_all;
    add_once(h.device_reset_listeners, &drop_targets);
    add_once(h.shutdown_listeners, &drop_targets);
    render::set_hooks(h);
}

}  // namespace host
