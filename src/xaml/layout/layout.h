#pragma once
// The layout pass of one tree: measure and arrange the root round after
// round until its layout is valid, then call the end-of-pass handlers. A
// tree asks its host window for a pass through `request_layout`; the host
// runs `update_layout` later. Sizes and coordinates are doubles in logical
// units (96 per inch); an available size may be +infinity on either axis,
// which asks for the size of the content.

#include <cstdint>

#include "xaml/tree/tree.h"

namespace layout {

// A pass stops after this many rounds of measure and arrange even when the
// root's layout is still invalid.
inline constexpr int max_rounds = 8;

// Measures and arranges the root in (0, 0, width, height) until both its
// flags are valid (at most `max_rounds` rounds), then clears the root's
// layout-requested flag and calls its layout-updated handlers in order.
void update_layout(const xaml::ElementPtr& root, double width, double height);

// Asks the window that shows the element's tree for a layout pass: sets the
// layout-requested flag of the visual root's `RootHostInfo` and, when it was
// clear, calls the root's layout-request callback once. A tree whose root
// has no `RootHostInfo` (not shown in a window) is left alone.
void request_layout(const xaml::ElementPtr& element);

// Adds a callback run at the end of every pass of the element's tree (the
// caller passes a root); ids count from 1 per root and are never reused.
std::uint64_t add_layout_updated_handler(const xaml::ElementPtr& root, xaml::Action callback);
// Removes every handler with the id; other ids change nothing.
void remove_layout_updated_handler(const xaml::ElementPtr& root, std::uint64_t id);

// Device pixels per logical unit of the element's tree: the scale of the
// visual root's `RootHostInfo`, else of the root reached through logical
// parents, else 1.
double dpi_scale(const xaml::ElementPtr& element);

// How many measures and arranges the calling thread has computed (skipped
// ones do not count). Tests and benchmarks read and reset them.
struct Counters {
    std::uint64_t measures = 0;
    std::uint64_t arranges = 0;
};
Counters& counters();

}  // namespace layout
