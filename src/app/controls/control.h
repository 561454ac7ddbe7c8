#pragma once
// The pattern every control of the program follows, in one place:
//
//  - its factory is the initializer of its XAML type (`register_factory`):
//    creating an element of the type runs it;
//  - the factory applies the control's embedded view onto the new element
//    (`load_view_onto`): the view's names land in the control's own scope
//    and each event attribute becomes a handler that calls the control's
//    code-behind by name, holding only a weak link to the control;
//  - the control's state is a typed attachment of its root element
//    (`state_of`), made empty on first use;
//  - listeners, subscriptions and timers are registered once in the Loaded
//    handler and released in the Unloaded handler and in the disconnect
//    action (`on_disconnect`) that runs when the element is torn down;
//  - every callback holds weak links (`weakly`) and does nothing once its
//    control is gone.
//
// UI thread only.

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "xaml/tree/tree.h"

namespace controls {

// The code-behind of a view: the control, the handler name the view gave,
// the element that raised the event and its arguments. Unknown names do
// nothing.
using HandlerTable = void (*)(const xaml::ElementPtr& control, std::string_view handler,
                              const xaml::ElementPtr& sender, xaml::EventArgs& args);
using Factory = void (*)(const xaml::ElementPtr& control);

// Makes `factory` the initializer of the registered XAML type.
void register_factory(std::string_view type_name, Factory factory);

// Applies the embedded view onto the control at the local layer, with the
// control as the owner of the view's names and `table` as its code-behind.
void load_view_onto(const xaml::ElementPtr& control, std::string_view view, HandlerTable table);

// Runs `action` with the control when its tree is torn down
// (`Element::disconnect_subtree`), while the control still exists.
void on_disconnect(const xaml::ElementPtr& control, std::function<void(const xaml::ElementPtr&)> action);

// The control's state record (its attachment of type T).
template <class T>
std::shared_ptr<T> state_of(const xaml::ElementPtr& control) {
    return xaml::Element::attachment_or_default<T>(control);
}

// A callback that holds a weak link to the element and calls `fn` with the
// live element and the callback's own arguments; nothing once it is gone.
template <class F>
auto weakly(const xaml::ElementPtr& element, F fn) {
    return [weak = xaml::ElementWeak(element), fn = std::move(fn)](auto&&... args) {
        if (const xaml::ElementPtr live = weak.lock()) fn(live, std::forward<decltype(args)>(args)...);
    };
}

// The property of that name on the element's type; a broken invariant when
// there is none.
xaml::PropertyId property(const xaml::ElementPtr& element, std::string_view name);

// The named element of the control's own scope that is a descendant of the
// control (its view's parts); null when absent.
xaml::ElementPtr part(const xaml::ElementPtr& control, std::string_view name);

}  // namespace controls
