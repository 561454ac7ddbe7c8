#pragma once
// Routed events: the route of a source element (the source, then its
// parent, else its logical parent, up to the top; an opened context menu
// ends its own route), the tunnelling walk from the root down to the source
// ("Preview" events), the bubbling walk from the source up, and the
// arguments of mouse events.
//
// The route is worked out once, before the first handler runs, and each
// element's handler list is copied when the walk reaches it, so handlers
// that change the tree or its handlers affect only later events. Once a
// handler sets `handled`, no further handler runs and the walk ends after
// that element.

#include <cstdint>
#include <string_view>

#include "xaml/tree/event_args.h"
#include "xaml/tree/tree.h"

namespace host {

// The source, then each ancestor: the parent, else the logical parent.
xaml::ElementList route_of(const xaml::ElementPtr& source);

// Runs the handlers for `args.name` from the root down to `args.source`.
void tunnel(xaml::EventArgs& args);
// Runs the handlers for `args.name` from `args.source` up to the root.
void bubble(xaml::EventArgs& args);

// The arguments of a mouse event, with the Shift and Ctrl states read now.
xaml::EventArgs mouse_event_args(std::string_view name, const xaml::ElementPtr& source, double x, double y,
                                 std::uint8_t button, std::uint32_t click_count);

// Tunnels a copy named "Preview" + `args.name`, then bubbles `args` with
// the handled flag the tunnelling copy ended with.
void raise_pair(xaml::EventArgs& args);

}  // namespace host
