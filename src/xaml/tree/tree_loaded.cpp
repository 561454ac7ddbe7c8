// Loaded and Unloaded, and the calling thread's registered roots.

#include <algorithm>

#include "xaml/tree/attachments.h"
#include "xaml/tree/tree_internal.h"

namespace xaml::detail {

// Reads the LoadedState attachment without creating one, so an element that has never been raised
// Loaded counts as not loaded.
bool is_loaded(const ElementPtr& element) {
    const auto state = Element::attachment<LoadedState>(element);
    return state && state->loaded;
}

}  // namespace xaml::detail

namespace tree {

using xaml::Element;
using xaml::ElementWeak;
using xaml::LoadedState;
using xaml::detail::is_loaded;

namespace {

// The thread's list of roots, with dead links pruned.
xaml::Exclusive<std::vector<ElementWeak>> pruned_roots() {
    auto& state = xaml::detail::thread_state();
    // The returned Exclusive keeps the roots list borrowed for as long as it lives, so a caller
    // must let go of it before running anything that might register a root.
    xaml::Exclusive<std::vector<ElementWeak>> roots(state.roots, state.roots_flag, "the registered roots");
    roots->erase(std::remove_if(roots->begin(), roots->end(), [](const ElementWeak& w) { return w.expired(); }),
                 roots->end());
    return roots;
}

// The live roots, copied so that callbacks may register roots.
std::vector<ElementPtr> live_roots() {
    std::vector<ElementPtr> live;
    auto roots = pruned_roots();
    live.reserve(roots->size());
    for (const ElementWeak& weak : *roots) live.push_back(weak.lock());
    return live;
}

}  // namespace

void raise_loaded(const ElementPtr& element) {
    const auto state = Element::attachment_or_default<LoadedState>(element);
    // std::exchange sets the flag and yields its old value, so a second call raises nothing; the
    // flag is set before the event, so a handler that reaches this element again sees it as loaded
    // already.
    if (std::exchange(state->loaded, true)) return;
    Element::raise_event(element, "Loaded");
}

void raise_unloaded(const ElementPtr& element) {
    const auto state = Element::attachment<LoadedState>(element);
    // An element with no LoadedState, or one already unloaded, returns here without an event.
    if (!state || !std::exchange(state->loaded, false)) return;
    Element::raise_event(element, "Unloaded");
}

void post_loaded_for_inserted(const ElementWeak& child) {
    const ElementPtr element = child.lock();
    // The child is held weakly and may be gone by now; Loaded is raised over its subtree only when
    // the root it now hangs under is itself loaded.
    if (!element || !is_loaded(Element::root(element))) return;
    Element::visit_subtree(element, raise_loaded);
}

void post_unloaded_for_removed(const ElementPtr& child) {
    // When the child has a parent again and that root is loaded, it stays loaded and nothing is
    // raised; otherwise every element of its subtree gets Unloaded.
    if (is_loaded(Element::root(child)) && Element::parent(child)) return;
    Element::visit_subtree(child, raise_unloaded);
}

void register_root(const ElementPtr& element) {
    auto roots = pruned_roots();
    // A linear search by identity makes a second registration of the same element a no-op; pruning
    // first keeps dead links from piling up.
    for (const ElementWeak& weak : *roots)
        if (weak.refers_to(element.get())) return;
    roots->emplace_back(element);
}

void for_each_root(const xaml::ElementVisitor& callback) {
    // live_roots has copied the roots and released the borrow, so a callback may call
    // register_root without a borrow conflict.
    for (const ElementPtr& root : live_roots()) callback(root);
}

}  // namespace tree
