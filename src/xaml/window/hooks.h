#pragma once
// What the areas above the host window (keyboard focus, tooltips, thumb
// drags and repeat buttons, context menus, popups, the controls, text and
// accessibility) plug into the window procedure, the update pass and the
// mouse input. Each area installs its part once at start-up, before any
// window exists. While a part is missing the window behaves as though the
// area had nothing to do: nothing takes focus from a click, no tooltip or
// menu opens, drags and repeats do not run, keys and characters go unhandled,
// accessibility clients get the default answer; a clicked button and a
// clicked list item do nothing.

#include <cstdint>
#include <optional>
#include <string_view>

#include "xaml/tree/tree.h"

typedef struct HWND__* HWND;

namespace host {

class HostWindow;
using HostWindowPtr = xaml::Rc<HostWindow>;

struct Hooks {
    // ---- keyboard focus ----
    bool (*is_focusable)(const xaml::ElementPtr& element) = nullptr;
    // Gives the element the keyboard focus; true when it has it afterwards.
    bool (*set_focus)(const xaml::ElementPtr& element) = nullptr;
    void (*set_focus_cues)(const xaml::ElementPtr& root, bool show) = nullptr;

    // ---- tooltips ----
    // The element under the pointer, none when the pointer left the window.
    void (*tooltip_mouse_move)(const xaml::ElementPtr& element) = nullptr;
    // A button went down: the pending open and close timers are killed and
    // an open tooltip closes.
    void (*close_tooltips)() = nullptr;

    // ---- thumb drags, text selection by mouse, repeat buttons ----
    void (*start_thumb_drag)(const xaml::ElementPtr& thumb, double x, double y) = nullptr;
    // The pointer moved while the element captures the mouse.
    void (*capture_mouse_move)(const xaml::ElementPtr& capture, double x, double y) = nullptr;
    // The left button went up, or the window lost the capture.
    void (*end_thumb_drag)(const xaml::ElementPtr& capture) = nullptr;
    void (*press_text_box)(const xaml::ElementPtr& text_box, double x, double y, std::uint32_t clicks,
                           bool shift) = nullptr;
    void (*start_repeat_button)(const xaml::ElementPtr& button) = nullptr;
    void (*stop_repeat_button)(const xaml::ElementPtr& button) = nullptr;
    void (*repeat_button_hover)(const xaml::ElementPtr& element, bool entering) = nullptr;

    // ---- context menus ----
    // Whether the element keeps a context menu as markup until it is first
    // opened.
    bool (*has_context_menu_markup)(const xaml::ElementPtr& element) = nullptr;
    // The ContextMenu element of an owner; none when there is none.
    xaml::ElementPtr (*context_menu_of)(const xaml::ElementPtr& owner) = nullptr;
    // Whether the element is an opened context menu: the route of its events
    // ends at it, though it has a logical parent.
    bool (*is_open_context_menu)(const xaml::ElementPtr& element) = nullptr;
    // Opens the menu at its owner (closing any open one first).
    void (*open_context_menu)(const xaml::ElementPtr& owner, const xaml::ElementPtr& menu,
                              bool from_keyboard) = nullptr;

    // ---- popups ----
    // Moves the open popups whose target lies in this window and moved;
    // closes those whose Popup element went.
    void (*place_following_popups)(const HostWindowPtr& window) = nullptr;

    // ---- controls ----
    // The control's click: toggling, the bubbling "Click", its command.
    void (*click)(const xaml::ElementPtr& control) = nullptr;
    // A key went down or up in the window; true when it was handled.
    bool (*handle_key_input)(const xaml::ElementPtr& root, std::uint32_t virtual_key, bool down, bool alt) = nullptr;
    // One character (UTF-8) typed in the window.
    void (*handle_text_input)(const xaml::ElementPtr& root, std::string_view text) = nullptr;
    // The generated item containers of an items control, in order.
    xaml::ElementList (*item_containers)(const xaml::ElementPtr& items_control) = nullptr;
    // Selects the item at the index (a current value) and synchronises the
    // selection.
    void (*select_index)(const xaml::ElementPtr& selector, std::int32_t index) = nullptr;
    // The ComboBox whose drop-down the thread follows, when it follows one
    // (the link may have died).
    std::optional<xaml::ElementWeak> (*tracked_drop_down)() = nullptr;
    void (*end_drop_down_tracking)() = nullptr;
    // Moves a ScrollContentPresenter's vertical offset by the change
    // (logical units; clamped by the scroll area).
    void (*scroll_vertically)(const xaml::ElementPtr& presenter, double change) = nullptr;
    // A value limited to a range control's Minimum .. max(Minimum, Maximum);
    // none: the value as it is.
    double (*range_clamp)(const xaml::ElementPtr& range, double value) = nullptr;
    // A Slider's value snapped to its ticks when snapping is on; none: the
    // value as it is.
    double (*snap_to_tick)(const xaml::ElementPtr& slider, double value) = nullptr;
    // Sets a range control's Value the way user input does, raises its
    // "ValueChanged" and re-arranges its Track.
    void (*set_range_value)(const xaml::ElementPtr& range, double value) = nullptr;
    // Sets a ScrollViewer's vertical (else horizontal) offset.
    void (*set_scroll_offset)(const xaml::ElementPtr& scroll_viewer, bool vertical, double offset) = nullptr;
    // After a TextBox's caret or selection moved: keeps the caret in view,
    // lays the view out again and restarts the caret's blink.
    void (*update_caret)(const xaml::ElementPtr& text_box) = nullptr;
    // Scrolls the nearest ScrollContentPresenter around the element so that
    // the element is visible (a newly focused element).
    void (*bring_into_view)(const xaml::ElementPtr& element) = nullptr;

    // ---- text ----
    // The UTF-16 position of the text under the point (the element's own
    // coordinates) of a TextBlock or AccessText; none outside its text.
    std::optional<std::uint32_t> (*text_position_at)(const xaml::ElementPtr& text, double x, double y) = nullptr;
    // Where a click at the point (the element's own coordinates) of a
    // TextBlock puts the caret: the UTF-16 position of the nearest cluster,
    // past it on its trailing half; none when the text cannot be hit-tested.
    std::optional<std::uint32_t> (*caret_position_at)(const xaml::ElementPtr& text, double x, double y) = nullptr;

    // ---- accessibility ----
    // Answers WM_GETOBJECT for the client area (registering the window with
    // accessibility); none lets the system answer.
    std::optional<std::intptr_t> (*client_object)(HWND window, std::uintptr_t wparam) = nullptr;
    // After every layout of a window: tells clients that asked about it
    // when its accessible children changed.
    void (*children_laid_out)(HWND window, const xaml::ElementPtr& root) = nullptr;
    // The window is being destroyed.
    void (*forget_window)(HWND window) = nullptr;
    // The accessible elements of the window's tree in tree order, when a
    // client has asked the window for its object; none otherwise.
    std::optional<xaml::ElementList> (*accessible_elements)(HWND window, const xaml::ElementPtr& root) = nullptr;
    // The MSAA child id of an accessible element.
    std::uint32_t (*child_id)(const xaml::ElementPtr& element) = nullptr;
};

void set_hooks(const Hooks& hooks);
const Hooks& hooks();

}  // namespace host
