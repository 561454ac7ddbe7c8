// Routes, the tunnelling and bubbling walks, and mouse-event arguments.

#include "xaml/window/routed_events.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "xaml/window/hooks.h"

namespace host {

using xaml::Element;
using xaml::ElementPtr;
using xaml::EventArgs;

namespace {

// Runs the handlers of each element of the route in order; stops once
// handled.
template <class It>
void walk(It first, It last, EventArgs& args) {
    // Handlers are looked up by this copy, so a handler that replaces args.name does not change
    // what later elements run.
    const xaml::SharedText name = args.name;  // held for the whole walk
    for (; first != last; ++first) {
        // A null name looks up the handlers of the empty name.
        for (const xaml::SharedEventHandler& handler : Element::handlers_for(*first, name ? *name : "")) {
            // Checked before each handler, so a handler setting handled stops the rest on the same
            // element.
            if (args.handled) break;
            (*handler)(*first, args);
        }
        if (args.handled) return;
    }
}

// The high bit of GetKeyState is set while the key is down.
bool key_down(int key) { return (GetKeyState(key) & 0x8000) != 0; }

}  // namespace

xaml::ElementList route_of(const ElementPtr& source) {
    xaml::ElementList route{source};
    // Parents are followed first; the logical parent is used only at the top of a visual chain,
    // and an open context menu ends the route there.
    const auto ends_route = hooks().is_open_context_menu;
    for (;;) {
        const ElementPtr& last = route.back();
        if (ElementPtr parent = Element::parent(last)) {
            route.push_back(std::move(parent));
            continue;
        }
        if (ends_route && ends_route(last)) break;
        ElementPtr owner = Element::logical_parent(last);
        if (!owner) break;
        route.push_back(std::move(owner));
    }
    return route;
}

void tunnel(EventArgs& args) {
    const xaml::ElementList route = route_of(args.source);
    // The route runs source first, so walking it in reverse goes from the root down.
    walk(route.rbegin(), route.rend(), args);
}

void bubble(EventArgs& args) {
    const xaml::ElementList route = route_of(args.source);
    walk(route.begin(), route.end(), args);
}

EventArgs mouse_event_args(std::string_view name, const ElementPtr& source, double x, double y,
                           std::uint8_t button, std::uint32_t click_count) {
    EventArgs args;
    args.x = x;
    args.y = y;
    args.name = xaml::make_text(name);
    args.source = source;
    args.click_count = click_count;
    args.button = button;
    args.shift = key_down(VK_SHIFT);
    args.ctrl = key_down(VK_CONTROL);
    return args;
}

void raise_pair(EventArgs& args) {
    EventArgs preview = args;
    preview.name = xaml::make_text("Preview" + *args.name);
    tunnel(preview);
    // A handled preview passes on its flag, so the bubbling walk then runs no handler.
    args.handled = preview.handled;
    bubble(args);
}

}  // namespace host
