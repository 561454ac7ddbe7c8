// Names and name scopes, event handlers and direct events, and the
// connector of views to code-behind that needs no control.

#include <algorithm>

#include "xaml/tree/tree_internal.h"
#include "xaml/types/lexical.h"
#include "xaml/types/types.h"

namespace xaml {

// ---- names ----

SharedText Element::name(const ElementPtr& element) { return element->name_; }

// After the swap the parameter holds the old name, which is released when it goes out of scope at
// return.
void Element::set_name(const ElementPtr& element, SharedText name) { std::swap(ElementCore::name(*element), name); }

void Element::register_name(const ElementPtr& owner, std::string_view name, const ElementPtr& named) {
    // Declared before the scope borrow, so the entry being replaced is destroyed only after the
    // borrow has ended.
    detail::NameEntry replaced;
    auto scope = ElementCore::name_scope_mut(ElementCore::extras(*owner));
    const auto it = scope->find(name);
    if (it != scope->end()) {
        replaced = std::move(it->second);
        scope->erase(it);
    }
    // emplace does not overwrite an existing key, hence the erase above; the key views this
    // entry's own text, so it stays valid while the entry is in the table.
    detail::NameEntry entry{make_text(name), ElementWeak(named)};
    const std::string_view key = *entry.name;
    scope->emplace(key, std::move(entry));
}

ElementPtr Element::lookup_name(const ElementPtr& element, std::string_view name) {
    auto* extras = ElementCore::extras_if_any(*element);
    // An element without extras has no name scope: the lookup gives null without allocating
    // extras.
    if (!extras) return nullptr;
    Shared<detail::NameScope> scope(extras->name_scope, extras->name_scope_flag, "the element's name scope");
    const auto it = scope->find(name);
    // A name whose element has died reads as not found.
    return it == scope->end() ? nullptr : it->second.element.lock();
}

std::uint64_t Element::name_scope_probes(const ElementPtr& owner) {
    auto* extras = ElementCore::extras_if_any(*owner);
    if (!extras) return 0;
    Shared<detail::NameScope> scope(extras->name_scope, extras->name_scope_flag, "the element's name scope");
    return lookup_probes(*scope);
}

ElementPtr Element::find_name(const ElementPtr& element, std::string_view name) {
    // Inside a template, names resolve only in the templated parent's scope, never further up.
    if (const ElementPtr owner = templated_parent(element)) return lookup_name(owner, name);
    ElementPtr x = element;
    while (x) {
        if (ElementPtr found = lookup_name(x, name)) return found;
        // The logical parent is preferred to the visual one; an ancestor that belongs to a
        // template ends the search below, as its scope is its own.
        if (ElementPtr owner = logical_parent(x)) {
            x = std::move(owner);
            continue;
        }
        if (templated_parent(x)) return nullptr;
        x = parent(x);
    }
    return nullptr;
}

std::string Element::fmt_display(const ElementPtr& element) {
    std::string text(types::type_name(element->type_id()));
    if (element->name_) {
        text += '#';
        text += lex::shortened(*element->name_);
    }
    return text;
}

// ---- events ----

std::uint64_t Element::add_handler(const ElementPtr& element, std::string_view event, EventHandler handler) {
    // Tokens come from a per-thread counter and are never given twice, so remove_handler finds at
    // most one entry.
    const std::uint64_t token = detail::next_token();
    ElementCore::handlers_mut(*element)->push_back({make_text(event), token, SharedEventHandler::make(std::move(handler))});
    return token;
}

void Element::remove_handler(const ElementPtr& element, std::uint64_t token) {
    // The Exclusive borrow ends with this statement, but the removed handler lives in `removed`
    // until return, so it is destroyed outside the borrow.
    const auto removed = detail::take_token(*ElementCore::handlers_mut(*element), token);
}

std::vector<SharedEventHandler> Element::handlers_for(const ElementPtr& element, std::string_view event) {
    std::vector<SharedEventHandler> found;
    // The callbacks are copied out, so the handlers run later can add or remove handlers without
    // conflicting with this borrow.
    auto handlers = ElementCore::handlers(*element);
    for (const HandlerEntry& h : *handlers)
        if (*h.event == event) found.push_back(h.callback);
    return found;
}

EventArgs Element::raise_event(const ElementPtr& element, std::string_view event) {
    EventArgs args;
    args.name = make_text(event);
    args.source = element;
    raise_event(element, args);
    return args;
}

void Element::raise_event(const ElementPtr& element, EventArgs& args) {
    // Args without a name go to the handlers registered under the empty event name.
    const std::string_view event = args.name ? std::string_view(*args.name) : std::string_view();
    // Handlers run in the order they were added; the list is a snapshot, so a handler added during
    // dispatch does not run this time.
    for (const SharedEventHandler& handler : handlers_for(element, event)) (*handler)(element, args);
}

void FreeCodeBehindConnector::connect(const ElementPtr& element, std::string_view event, std::string_view handler) {
    Element::add_handler(element, event,
                         [routine = routine_, name = make_text(handler)](const ElementPtr& target, EventArgs& args) {
                             routine(*name, target, args);
                         });
}

}  // namespace xaml

namespace tree {

xaml::ElementPredicate name_equals(std::string_view name) {
    // The name is copied into an owned string, as the view passed in may not outlive the
    // predicate.
    return [wanted = std::string(name)](const ElementPtr& element) {
        const xaml::SharedText own = xaml::Element::name(element);
        // An element without a name never matches.
        return own && *own == wanted;
    };
}

}  // namespace tree
