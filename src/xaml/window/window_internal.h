#pragma once
// What the sources of the window area share: the element kinds their type
// tables test, the pass with its drawing step, and the thread's registry
// clean-up of a window that goes.

#include <cstdint>

#include "xaml/window/host_window.h"

namespace host::detail {

// The registered types the window area's tables name. An element has every
// kind whose type is its own type or one of its bases.
enum class Kind : std::uint8_t {
    Control,
    ButtonBase,
    RepeatButton,
    Thumb,
    TextBox,
    ComboBoxItem,
    ComboBox,
    ListBoxItem,
    TabItem,
    Selector,
    TextBlock,
    AccessText,
    ScrollViewer,
    ScrollContentPresenter,
    Hyperlink,
    Span,
    Run,
    LineBreak,
    Count,
};

std::uint32_t kinds_of(xaml::TypeId type);
inline bool has(std::uint32_t kinds, Kind kind) { return (kinds >> static_cast<unsigned>(kind)) & 1u; }
inline bool is(const xaml::ElementPtr& element, Kind kind) { return has(kinds_of(element->type_id()), kind); }

// Device pixels of a length: rounded half away from zero, clamped to the
// 32-bit signed range, NaN as 0.
std::int32_t round_pixels(double v);

// Sets `layout_pending` and posts the deferred pass when it was clear; the
// pass draws what the tree's recorded changes dirtied.
void post_pass(const HostWindowPtr& window);

// The update pass; `draw_hidden` draws and presents a window that is not
// visible yet (the window is about to be shown).
void run_pass(const HostWindowPtr& window, bool draw_hidden);
// Draws the tree as it is laid out now into the window's target and
// presents it: only the parts that changes since the last frame dirtied
// (`render::take_damage`), or the whole window when the target is new, the
// window was stale, its last frame was not presented or a whole redraw was
// asked for. False when nothing was presented.
bool draw_and_present(const HostWindowPtr& window);
// Presents the window's last frame again, as it was drawn, when no pass is
// pending, the window is not stale and its target is the one the window
// needs now (client size, scale, device); false when it did not.
bool present_last_frame(const HostWindowPtr& window);

// Takes a window that is going out of the thread's registry and of the
// accessibility map, and queues the purge of the render caches.
void forget_window(HWND hwnd, const HostWindow* window);

}  // namespace host::detail
