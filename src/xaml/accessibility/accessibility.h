#pragma once
// The accessibility server's view of a window's tree: which elements are
// accessible children, their MSAA roles, the child ids of the thread, the
// windows a client has asked for, and what a child id addresses now.
//
// The server keeps almost no state: every question walks the live tree of
// the window at that moment. What persists, per UI thread, is the child
// ids (an element keeps its id for as long as it lives) and the registry
// of windows whose clients want change notifications. Everything here runs
// on the UI thread that owns the window.

#include <cstdint>
#include <optional>
#include <vector>

#include "xaml/tree/tree.h"

typedef struct HWND__* HWND;

namespace accessibility {

// MSAA roles the server reports.
inline constexpr std::int32_t role_menu_item = 12;
inline constexpr std::int32_t role_link = 30;
inline constexpr std::int32_t role_page_tab = 37;
inline constexpr std::int32_t role_list_item = 34;
inline constexpr std::int32_t role_client = 10;
inline constexpr std::int32_t role_static_text = 41;
inline constexpr std::int32_t role_text = 42;
inline constexpr std::int32_t role_push_button = 43;
inline constexpr std::int32_t role_check_button = 44;
inline constexpr std::int32_t role_radio_button = 45;
inline constexpr std::int32_t role_combo_box = 46;
inline constexpr std::int32_t role_slider = 51;

// The role of a control, tested in order (CheckBox and RadioButton before
// the ButtonBase they derive from; a Hyperlink is a link; a type whose full
// name ends in "NotifyIcon" is a push button); none for every other
// element.
std::optional<std::int32_t> control_role(const xaml::ElementPtr& element);

// Appends the accessible elements of the element's subtree (itself
// included), depth first: rendered elements only; a control is listed and
// only a ListBoxItem's children are visited under it; a TextBlock with a
// text that is not blank is listed as static text; the Hyperlinks in a
// TextBlock's or AccessText's inlines whose text is not blank follow it,
// in the order of their text; other elements are looked through (a
// GridViewHeaderRowPresenter's cells last to first).
void collect_accessible(const xaml::ElementPtr& element, xaml::ElementList& out);

// The element's child id, 1 to 2147483647: the same for as long as it
// lives, a new one otherwise. Ids go round after 2147483647; an id that a
// live element still holds is never handed out again. The ids of gone
// elements are forgotten each time the thread's ids have doubled.
std::uint32_t child_id(const xaml::ElementPtr& element);

// The child ids of the accessible elements of the window's tree, in order;
// empty when the handle has no host window on this thread.
std::vector<std::uint32_t> window_child_ids(HWND window);

// Enters the window among those a client asked for (keeping the list it
// has when it is there already).
void register_window(HWND window);
bool is_registered(HWND window);

// What a child id of a window addresses now.
struct ChildTarget {
    enum class Kind { window, element, invalid };
    Kind kind = Kind::invalid;
    xaml::ElementPtr element;  // for `element`
};
// 0 is the window itself; any other id must belong to a live element that
// is in the window's accessible list now. Only the element's ancestors are
// looked at, so a client that reads every child costs linear time.
ChildTarget resolve_child(HWND window, std::int32_t id);

// The innermost element at or above the element (itself, then its parent,
// else its logical parent) that is in the window's accessible list now;
// none when there is none. Only its ancestors are looked at.
xaml::ElementPtr listed_at_or_above(HWND window, const xaml::ElementPtr& element);

// Plugs the server into the host windows: WM_GETOBJECT for the client
// area, the reorder event after layout, the focus event, forgetting a
// destroyed window.
void install();

namespace detail {
// The next id the thread would hand out (tests set it near the wrap).
void set_next_child_id(std::uint32_t next);

// How much work the calling thread's server did; tests read and reset it.
struct Counters {
    std::uint64_t elements_visited = 0;        // elements the list's rules looked at
    std::uint64_t entries_purged_or_kept = 0;  // id entries looked at to drop those of gone elements
};
Counters& counters();
}  // namespace detail

}  // namespace accessibility
