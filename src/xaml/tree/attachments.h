#pragma once
// The engine's own attachment records: per-element data kept by type in an
// element's attachment map (`Element::attachment`,
// `Element::attachment_or_default`, `tree::set_attachment`). A new record
// is empty: flags false, numbers 0, lists empty, links absent. Other parts
// of the engine and the application keep further record types of their own
// the same way.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"

namespace xaml {

// A callback with its id or token, in registration order.
using CallbackList = std::vector<std::pair<std::uint64_t, std::shared_ptr<const Action>>>;

// Whether the element is loaded (shown); an element without one is not.
struct LoadedState {
    bool loaded = false;
};

// What changed in the picture of a tree since its window's last frame:
// the elements whose painting changed (a property that affects rendering,
// a new place or size, a new child) and the areas (root coordinates) that
// elements which left the tree had painted; or everything, when a change
// cannot be bounded. The window's next frame takes it.
struct PaintDamage {
    bool everything = false;
    std::vector<ElementWeak> elements;
    std::vector<Rect> areas;
};

// How a root and its host window talk.
struct RootHostInfo {
    BorrowCell<CallbackList> layout_updated_handlers;
    // Device pixels per logical unit (DPI / 96); fetching the record with
    // `attachment_or_default` turns 0 into 1.
    double scale = 0;
    // How a layout request reaches the host.
    BorrowCell<std::shared_ptr<const Action>> layout_request_callback;
    std::uint64_t next_handler_id = 0;
    bool layout_requested = false;
    BorrowCell<PaintDamage> damage;

    void on_fetched() {
        if (scale == 0.0) scale = 1.0;
    }
};

// Keyboard focus of a tree's root (kept by the window area's focus).
struct FocusState {
    ElementWeak focused;
    // The focused element and its ancestors at the last focus change,
    // innermost first.
    std::vector<ElementWeak> focus_within;
    bool show_focus_cues = false;

    // The focused element while it lives and still belongs to the tree of
    // `root`; none once it is gone, removed or moved to another tree.
    ElementPtr focused_in(const ElementPtr& root) const {
        ElementPtr element = focused.lock();
        if (element && Element::root(element) != root) return nullptr;
        return element;
    }
};

// The properties whose current-layer value was set over a binding that does
// not write back.
struct CurrentValueSet {
    BorrowCell<std::vector<PropertyId>> properties;
};

// What applying a style recorded on an element: the properties its setters
// wrote (in the order written), the style and its live triggers; and how
// many applications of a style to the element are under way one inside the
// other, and the outermost operation in which they went round in a circle.
struct StyleRecord {
    BorrowCell<std::vector<PropertyId>> applied;
    BorrowCell<std::shared_ptr<const Style>> style;
    BorrowCell<std::shared_ptr<TriggerSet>> triggers;
    std::uint32_t nesting = 0;
    std::uint64_t circle_operation = 0;
};

// The record of the element's style.
struct StyleState : StyleRecord {};

// The same for the theme style.
struct ThemeStyleState : StyleRecord {};

// The control template applied to the element.
struct TemplateState {
    BorrowCell<std::shared_ptr<const FrameworkTemplate>> applied;
    BorrowCell<ElementPtr> root;
    BorrowCell<std::shared_ptr<TriggerSet>> triggers;
};

// The triggers of a data or items-panel template instantiated into a presenter.
struct PresenterState {
    BorrowCell<std::shared_ptr<TriggerSet>> triggers;
};

// Called after arrange when the element's render size changed.
struct SizeChangedListeners {
    BorrowCell<CallbackList> listeners;
};

// The scale a Viewbox gives its child.
struct ViewboxState {
    double scale_x = 0;
    double scale_y = 0;
};

}  // namespace xaml
