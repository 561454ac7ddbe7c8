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

namespace {

void request(xaml::RootHostInfo& info) {
    if (std::exchange(info.layout_requested, true)) return;
    const auto callback = info.layout_request_callback.get("the layout-request callback");
    if (callback) (*callback)();
}

// Records a change of the picture in the root's damage; `edit` adds to it
// and returns false when it needs the whole window drawn again.
template <class Edit>
void record_damage(xaml::RootHostInfo& info, Edit&& edit) {
    auto damage = info.damage.borrow_mut("a tree's paint damage");
    if (damage->everything) return;
    if (edit(*damage) && damage->elements.size() + damage->areas.size() <= max_repaint_marks) return;
    damage->everything = true;
    damage->elements.clear();
    damage->areas.clear();
}

}  // namespace

void request_layout(const ElementPtr& element) {
    const auto info = Element::attachment<xaml::RootHostInfo>(Element::visual_root(element));
    if (!info) return;
    record_damage(*info, [](xaml::PaintDamage&) { return false; });
    request(*info);
}

void request_pass(const ElementPtr& element) {
    if (const auto info = Element::attachment<xaml::RootHostInfo>(Element::visual_root(element))) request(*info);
}

void request_repaint(const ElementPtr& element) {
    const auto info = Element::attachment<xaml::RootHostInfo>(Element::visual_root(element));
    if (!info) return;
    record_damage(*info, [&](xaml::PaintDamage& damage) {
        // A change of several properties in a row names the element once.
        if (damage.elements.empty() || damage.elements.back().peek() != element.get())
            damage.elements.emplace_back(element);
        return true;
    });
    request(*info);
}

void repaint_removed(const ElementPtr& parent, const ElementPtr& child) {
    const auto info = Element::attachment<xaml::RootHostInfo>(Element::visual_root(parent));
    if (!info) return;
    const xaml::PaintBox box = Element::layout(child)->painted;
    if (box.empty()) return;
    record_damage(*info, [&](xaml::PaintDamage& damage) {
        damage.areas.push_back(xaml::Rect{box.left, box.top, static_cast<double>(box.right) - box.left,
                                          static_cast<double>(box.bottom) - box.top});
        return true;
    });
    request(*info);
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
