// The layout pass, layout requests, end-of-pass handlers and the tree's scale.

#include "xaml/layout/layout.h"

#include <memory>
#include <utility>

#include "xaml/layout/arrange.h"
#include "xaml/layout/layout_internal.h"
#include "xaml/layout/measure.h"
#include "xaml/tree/attachments.h"

namespace layout {

using xaml::Element;
using xaml::ElementPtr;

namespace {

bool settled(const ElementPtr& root) {
    const auto state = Element::layout(root);
    return state->measure_valid && state->arrange_valid;
}

}  // namespace

Counters& counters() { return detail::thread_layout().counters; }

void update_layout(const ElementPtr& root, double width, double height) {
    // Requests made while the rounds run are the rounds' own business: with
    // the flag set they reach nobody. Cleared only at the end, so that a
    // pass that was not asked for (or whose request an earlier pass cleared)
    // does not ask for the next one from its first change on.
    if (const auto info = Element::attachment<xaml::RootHostInfo>(root)) info->layout_requested = true;
    for (int round = 1; round <= max_rounds; ++round) {
        measure(root, width, height);
        arrange(root, xaml::Rect{0, 0, width, height});
        if (settled(root)) break;
    }
    const auto info = Element::attachment<xaml::RootHostInfo>(root);
    if (!info) return;
    info->layout_requested = false;
    const xaml::CallbackList handlers = info->layout_updated_handlers.get("the layout-updated handlers");
    for (const auto& [id, callback] : handlers) (*callback)();
}

void request_layout(const ElementPtr& element) {
    const auto info = Element::attachment<xaml::RootHostInfo>(Element::visual_root(element));
    if (!info || std::exchange(info->layout_requested, true)) return;
    const auto callback = info->layout_request_callback.get("the layout-request callback");
    if (callback) (*callback)();
}

std::uint64_t add_layout_updated_handler(const ElementPtr& root, xaml::Action callback) {
    const auto info = Element::attachment_or_default<xaml::RootHostInfo>(root);
    const std::uint64_t id = ++info->next_handler_id;
    info->layout_updated_handlers.borrow_mut("the layout-updated handlers")
        ->emplace_back(id, std::make_shared<const xaml::Action>(std::move(callback)));
    return id;
}

void remove_layout_updated_handler(const ElementPtr& root, std::uint64_t id) {
    const auto info = Element::attachment<xaml::RootHostInfo>(root);
    if (!info) return;
    detail::remove_callbacks(info->layout_updated_handlers, id, "the layout-updated handlers");
}

double dpi_scale(const ElementPtr& element) { return detail::scale_of(element, detail::thread_layout()); }

}  // namespace layout
