#pragma once
// The engine's reactions to a changed property value, run by the tree after
// the layout invalidation and before the element's subscribers: a new
// Style, OverridesDefaultStyle or Template re-applies it; Content sets
// HasContent; a presenter's content or template shows anew; items, item
// templates, container styles and items panels regenerate the containers;
// a ToolTip or ContextMenu element joins its owner; Popup.IsOpen posts the
// popup's opening or closing. The controls bring reactions of their own
// (selection, drop-downs, ranges, focus), which run first.
//
// `install` plugs the styling code into applying and into the tree.

#include "xaml/tree/tree.h"

namespace reactions {

using xaml::ElementPtr;
using xaml::PropertyId;

// What the controls and the popups plug into the reactions, templates and
// item containers, set once at start-up. While one is empty, what it would
// do is left undone.
struct Hooks {
    // The controls' own reactions, run before the engine's.
    void (*control_reactions)(const ElementPtr& element, PropertyId property) = nullptr;
    // Makes a selector's selection properties and its containers agree:
    // with `changed`, with the given property; without, re-derived after
    // its containers were regenerated.
    void (*update_selection)(const ElementPtr& selector, bool changed, PropertyId property) = nullptr;
    // Brings a TextBox's text view in line with its text (and its caret
    // within it). While empty, the view shows nothing of the text.
    void (*update_text_view)(const ElementPtr& text_box) = nullptr;
    void (*open_popup)(const ElementPtr& popup) = nullptr;
    void (*close_popup)(const ElementPtr& popup) = nullptr;
};
void set_hooks(const Hooks& hooks);
const Hooks& hooks();

// The controls' reactions, then the engine's: what the tree runs for every
// change of an effective value.
void on_property_changed(const ElementPtr& element, PropertyId property);
// The engine's own reactions alone.
void engine_reactions(const ElementPtr& element, PropertyId property);
// Posts the popup's opening (when Popup.IsOpen is true now and still is
// when the task runs) or closing to the thread's dispatcher.
void post_popup_is_open_change(const ElementPtr& popup);

// Plugs styles, templates, presenters, triggers and these reactions into
// applying and into the tree, keeping the other hooks as they are.
void install();

}  // namespace reactions
