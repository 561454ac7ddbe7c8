#pragma once
// Keyboard input of the controls. A key travels through the tree first:
// "PreviewKeyDown" (or "PreviewKeyUp") tunnels from the root to the target
// (the focused element, else the root), then "KeyDown" (or "KeyUp") bubbles
// back with the preview's handled flag. Only a key no handler took gets the
// built-in behaviour, the first that applies of: the focused TextBox's
// editing keys; the keys of a combo box (its own, or the open drop-down's
// wherever the focus is); a Slider's arrows, pages, Home and End; moving
// among tab items (wrapping) and list box items (not wrapping, Page Up and
// Down by what the viewport shows); Enter and Space on buttons, and
// Ctrl+Tab, Ctrl+Page Up and Ctrl+Page Down switching the tabs of the tab
// control around the focus; then the window's navigation keys (Tab, the Alt
// key, access keys). A key up only ends a button's Space press.

#include <cstddef>
#include <cstdint>

#include "xaml/tree/event_args.h"
#include "xaml/tree/tree.h"

namespace controls {

// The payload of every key event.
struct KeyInfo {
    std::uint16_t key = 0;  // the virtual-key code
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
};

// The keyboard entry of a window: Ctrl and Shift are read from the thread's
// key state, Alt too unless the message says it is held. True when the key
// was handled.
bool handle_key_input(const xaml::ElementPtr& root, std::uint32_t virtual_key, bool down, bool alt);
// The same with the modifiers given.
bool handle_key(const xaml::ElementPtr& root, const KeyInfo& key, bool down);

// The arguments of a key event: a KeyInfo of its own as payload, Shift and
// Ctrl copied from it.
xaml::EventArgs key_event_args(std::string_view name, const xaml::ElementPtr& target, const KeyInfo& key);

// The keys of a combo box: F4, and Alt+Up or Alt+Down, open or close it;
// closed, the arrows, Home and End select; open, they move the focus among
// the items (Page Up and Down by what the drop-down shows), Enter selects
// the focused item and closes, Escape closes, Tab closes and lets the
// navigation go on.
bool handle_drop_down_key(const xaml::ElementPtr& combo_box, const KeyInfo& key);

// Where Page Down (`down`) or Page Up moves from the container at `index`:
// to the last (first) item that the viewport of the containers' scroll
// presenter still shows whole, or, from there, a viewport further.
std::size_t page_item_index(const xaml::ElementList& containers, std::size_t count, std::size_t index, bool down);

// The element or its nearest ancestor that is a TabControl.
xaml::ElementPtr find_tab_control(const xaml::ElementPtr& element);

}  // namespace controls
