#pragma once
// The Win32 window that shows one XAML root: its record, its creation with
// the window class, the thread's registry that maps a handle or an element
// to its window, message hooks, showing, destroying, the capture and
// pressed-element helpers, and the layout-request callback the window puts
// into its root's `RootHostInfo`. The window procedure is window_proc.h; the
// update pass and the coordinate helpers are presentation.h.
//
// Everything here belongs to the UI thread that created the window. The
// record is shared (`HostWindowPtr`); the thread's registry holds only weak
// links, so a window lives as long as its creator and the calls in flight
// hold it. The record's fields are lent out under borrow checks and no
// borrow is held across a call out (hooks, callbacks, event handlers), which
// may call back into the window.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/com_ptr.h"
#include "base/pixel_rect.h"
#include "base/result.h"
#include "shell/runtime/screens.h"
#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"
#include "xaml/window/hooks.h"

typedef struct HWND__* HWND;
struct ID2D1Bitmap1;

namespace host {

// The deferred layout-and-render pass a window posts to itself (wparam 0);
// it goes once behind messages posted before it (wparam 1), so that one
// frame shows what they change.
inline constexpr unsigned deferred_pass_message = 0x800A;  // WM_APP+10

// A message hook: a result ends the message.
using MessageHookCallback =
    std::function<std::optional<std::intptr_t>(const HostWindowPtr& window, unsigned message, std::uintptr_t wparam,
                                                std::intptr_t lparam)>;

struct MessageHook {
    std::uint64_t id = 0;
    std::shared_ptr<const MessageHookCallback> callback;
};

// Asked by the update pass to resize the window to its content (device pixels).
using SizeChangedCallback = std::function<void(std::uint32_t width, std::uint32_t height)>;
// Asked on WM_CLOSE: true lets the window be destroyed.
using ClosingCallback = std::function<bool()>;

struct WindowParams {
    HWND owner = nullptr;
    std::string title;
    // The window-class name; registered once per thread.
    std::string class_name;
    std::uint32_t style = 0;
    std::uint32_t ex_style = 0;
};

// The window's state, borrowed briefly under one flag.
struct WindowState {
    // The elements under the pointer, innermost first.
    std::vector<xaml::ElementWeak> hovered;
    std::vector<MessageHook> hooks;
    double scale = 1.0;  // DPI / 96
    // The client size (device pixels) the last update pass used.
    std::uint32_t client_width = 0;
    std::uint32_t client_height = 0;
    // The cached render target and what it was made for.
    tlx::ComPtr<ID2D1Bitmap1> target;
    double target_scale = 0;
    std::uint32_t target_width = 0;
    std::uint32_t target_height = 0;
    std::uint64_t target_generation = 0;
    std::optional<xaml::ElementWeak> capture;
    std::optional<xaml::ElementWeak> pressed;
    std::uint64_t next_hook_id = 0;
    // Size-to-content limits in logical units (the available size of the
    // content's measure).
    double max_content_width = 0;
    double max_content_height = 0;
    std::optional<std::uint16_t> pending_high_surrogate;
    bool tracking_leave = false;  // a TME_LEAVE request is armed
    bool destroyed = false;       // the window was destroyed (WM_DESTROY of a real destruction)
    bool layout_pending = false;  // a deferred pass is posted and not yet handled
    bool shown = false;           // Loaded was raised over the root
    bool destroying = false;      // `HostWindow::destroy` began
    bool layered = false;         // presented with UpdateLayeredWindow
    bool swallow_sys_char = false;
    // A pass laid the window out while it was hidden and drew nothing: the
    // window is drawn when it is shown.
    bool stale = false;
    // The target holds the last frame presented (a frame that was drawn but
    // not presented, or a new target, clears it).
    bool framed = false;
    // The next frame draws the whole window, not only what changes dirtied.
    bool redraw_whole = false;
};

class HostWindow {
public:
    // Use `create`; public for the shared record's allocation only.
    HostWindow(xaml::ElementPtr root, bool layered);
    // A window whose last link goes while its Win32 window still exists is
    // destroyed quietly (no Unloaded; it is out of the registry first).
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Registers the class when the thread has not, makes the window (hidden
    // unless the style says otherwise, 1 x 1 at (0, 0)), enters it in the
    // thread's registry, reads its scale and wires the root's
    // `RootHostInfo`. A window that cannot be made (desktop heap or handle
    // exhaustion, a bad owner) is logged and given back as the error; the
    // caller decides what to do.
    static tlx::Result<HostWindowPtr> create(const xaml::ElementPtr& root, const WindowParams& params, bool layered);
    // Raises Unloaded over the root when it was shown, revokes the drop
    // target and destroys the Win32 window; nothing once it is destroyed.
    static void destroy(const HostWindowPtr& window);

    // Ids start at 1 per window and are never reused.
    static std::uint64_t add_message_hook(const HostWindowPtr& window, MessageHookCallback callback);
    // Removes every hook with the id; other ids change nothing.
    static void remove_message_hook(const HostWindowPtr& window, std::uint64_t id);

    // An update pass, then SW_SHOWNOACTIVATE; Loaded over the root on the
    // first show.
    static void show_no_activate(const HostWindowPtr& window);

    // The element receives every mouse event of the window until released.
    static void set_capture(const HostWindowPtr& window, const xaml::ElementPtr& element);
    // Forgets the captured element and gives the capture up; nothing when
    // none is recorded.
    static void release_capture(const HostWindowPtr& window);
    // Forgets the pressed element and clears its IsPressed.
    static void clear_pressed(const HostWindowPtr& window);

    // Each replaces (and releases) the previous one.
    static void set_size_changed(const HostWindowPtr& window, SizeChangedCallback callback);
    static void set_closing(const HostWindowPtr& window, ClosingCallback callback);
    static void set_content_limits(const HostWindowPtr& window, double max_width, double max_height);

    // Sets `layout_pending` and posts the deferred pass when it was clear;
    // that pass draws the whole window (a layout request of the tree has
    // only what its changes dirtied drawn again).
    static void request_pass(const HostWindowPtr& window);

    // The update pass (presentation.cpp): size to content when asked, lay
    // the tree out, render and present.
    static void update(const HostWindowPtr& window);
    // The update pass unless the last one left nothing to do: it ran, no
    // pass is pending and the root's layout is valid (a client size other
    // than the one it laid out asked for a pass as the window reported it).
    // A hidden window laid out that way is drawn as it shows.
    static void update_if_needed(const HostWindowPtr& window);
    // A point of an element of the window's tree in screen pixels.
    static xaml::Point to_screen(const HostWindowPtr& window, const xaml::ElementPtr& element, xaml::Point point);

    const xaml::ElementPtr& root() const { return root_; }
    HWND hwnd() const { return hwnd_; }

    // Short borrows of the state.
    xaml::Shared<WindowState> state() const { return state_.borrow("a host window's state"); }
    xaml::Exclusive<WindowState> state_mut() { return state_.borrow_mut("a host window's state"); }
    // Copies of the callbacks, taken under their own short borrows.
    std::shared_ptr<const SizeChangedCallback> size_changed() const;
    std::shared_ptr<const ClosingCallback> closing() const;

private:
    friend struct WindowAccess;

    xaml::ElementPtr root_;
    HWND hwnd_ = nullptr;
    xaml::BorrowCell<WindowState> state_;
    xaml::BorrowCell<std::shared_ptr<const SizeChangedCallback>> size_changed_;
    xaml::BorrowCell<std::shared_ptr<const ClosingCallback>> closing_;
};

// The live window of a handle on the calling thread; none when it is not
// (or no longer) a host window of this thread.
std::optional<HostWindowPtr> host_window_by_hwnd(HWND hwnd);
// The window that shows the element's tree (its visual root is the root of
// a live window of this thread); none otherwise.
std::optional<HostWindowPtr> host_window_of(const xaml::ElementPtr& element);
// Every live window of the calling thread.
std::vector<HostWindowPtr> all_windows();

// The scale of a DPI, as the bars take it (screens.h).
using screens::scale_for_dpi;

// The layout-request callback a window installs in its root's
// `RootHostInfo`: a request for a window that is gone does nothing.
xaml::Action request_layout_callback(const HostWindowPtr& window);

// Plugs the windows into the renderer (a device reset and the end of the
// thread's graphics take every window's target, and after a reset every
// window is drawn again) and gives the windows' input the positions in the
// text of TextBlocks.
void install();

// How much work the calling thread's windows did; tests and benchmarks read
// and reset them.
struct Counters {
    std::uint64_t posts = 0;     // deferred passes posted
    std::uint64_t passes = 0;    // update passes run on live windows
    std::uint64_t frames = 0;    // frames drawn
    std::uint64_t presents = 0;  // frames handed to the window
    // Frames that drew the whole window (the others drew only what changes
    // dirtied), and the device pixels handed to windows.
    std::uint64_t whole_frames = 0;
    std::uint64_t presented_pixels = 0;
    // The rectangles (client device pixels) the last frame drew, and the one
    // it handed to its window.
    std::vector<tlx::PixelRect> last_drawn;
    tlx::PixelRect last_presented;
};
Counters& counters();

}  // namespace host
