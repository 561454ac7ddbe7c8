#pragma once
// Files dropped on a host window: the window's OLE drop target reads the
// paths (CF_HDROP) once, when the drag first reaches an element that takes
// drops (checking the block's size and the end of its list: another program
// makes it), follows the element under the
// pointer whose AllowDrop is true (the hit element itself; its ancestors
// are not searched) and raises on it "PreviewDragEnter"/"DragEnter",
// "PreviewDragOver"/"DragOver", "PreviewDragLeave"/"DragLeave" and
// "PreviewDrop"/"Drop" (each tunnelling, then bubbling), with the drag's
// `DropData` as payload. Handlers choose the effect through the payload;
// OLE is told the allowed effects masked by that choice. Also the drop
// indicator: lines a handler puts over a tree, drawn by the renderer.
//
// The drop target lives on the UI thread that registered it, in that
// thread's single-threaded apartment. It answers only IUnknown and
// IDropTarget, so COM never hands it to another thread directly: a caller
// from elsewhere reaches it through a proxy whose calls run on the UI
// thread. Only its reference count is atomic.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/com_ptr.h"
#include "xaml/render/frame.h"
#include "xaml/tree/tree.h"
#include "xaml/window/host_window.h"

struct IDropTarget;

namespace dragdrop {

// The payload of every drag event.
struct DropData {
    // The dropped paths; none when the data offers no file list.
    std::optional<std::vector<std::string>> files;
    // DROPEFFECT bits the source allows.
    std::uint32_t allowed_effects = 0;
    // What the handlers choose; reset to `allowed_effects` before each
    // DragEnter, DragOver and Drop is raised.
    std::uint32_t effect = 0;
};

class DropTarget;

// A new drop target serving the window (not registered with OLE).
tlx::ComPtr<IDropTarget> create_drop_target(const host::HostWindowPtr& window);

// Brings the target element up to date for a screen point (DragLeave on
// the one left, DragEnter on the one entered) and raises the named event
// (none: no further event) on it; the effect to report.
std::uint32_t route_drag_event(DropTarget& target, std::int32_t x, std::int32_t y,
                               std::optional<std::string_view> event);
// Raises "Preview" + name tunnelling, then the name bubbling, on the
// element at a position in logical window units, with the drag's data.
void raise_drag_event(DropTarget& target, std::string_view event, const xaml::ElementPtr& element,
                      xaml::Point position);

// Replaces the indicator lines of the element's tree (root coordinates);
// an empty list removes them. The window is redrawn.
void set_drop_indicators(const xaml::ElementPtr& element, std::vector<render::DropIndicators::Segment> segments);

// A drop target registered for a window with OLE (the thread must have
// initialised OLE). Revokes the registration when it goes, unless the
// window has gone first (destroying a host window revokes it).
class DropRegistration {
public:
    DropRegistration() = default;
    DropRegistration(const host::HostWindowPtr& window, tlx::ComPtr<IDropTarget> target);
    ~DropRegistration();
    DropRegistration(DropRegistration&& other) noexcept;
    DropRegistration& operator=(DropRegistration&& other) noexcept;
    DropRegistration(const DropRegistration&) = delete;
    DropRegistration& operator=(const DropRegistration&) = delete;

    explicit operator bool() const { return static_cast<bool>(target_); }
    IDropTarget* target() const { return target_.get(); }

private:
    void revoke();

    xaml::WeakRc<host::HostWindow> window_;
    tlx::ComPtr<IDropTarget> target_;
};

// Registers a drop target for the window when its root's AllowDrop is
// true. A failed registration is logged ("DragDrop: Unable to register
// drop target") and the window takes no drops; the result is then empty.
DropRegistration register_drop_target(const host::HostWindowPtr& window);

// How many drop targets of the process are alive.
std::size_t live_drop_targets();

// The paths of a CF_HDROP block of `size` bytes (a DROPFILES header, then
// the paths, each ended by a NUL, and an empty one; UTF-16 when the header
// says so, else in the ANSI code page); none when the list starts outside
// the block or runs past its end.
std::optional<std::vector<std::string>> read_drop_block(const void* block, std::size_t size);

// How much reading the calling thread's drop targets did; tests read and
// reset them.
struct Counters {
    std::uint64_t list_reads = 0;  // file lists read
    std::uint64_t units_read = 0;  // characters of them looked at
};
Counters& counters();

}  // namespace dragdrop
