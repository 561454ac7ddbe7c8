#pragma once
// Binding paths: a property name, names joined by dots, an attached
// property in parentheses ("(local:Panel.Row)"), an index in square
// brackets. A path is walked one segment at a time from the binding's
// source value; each step gives the next value and names what a binding
// watches so that it is recomputed when that changes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "xaml/markup/node.h"
#include "xaml/styling/binding_source.h"
#include "xaml/tree/tree.h"
#include "xaml/types/value.h"

namespace xaml {

struct PathName {
    std::string name;
    bool operator==(const PathName&) const = default;
};

struct PathAttached {
    std::string owner;  // a type name, possibly with a namespace prefix
    std::string property;
    bool operator==(const PathAttached&) const = default;
};

struct PathIndex {
    std::uint64_t index = 0;
    bool operator==(const PathIndex&) const = default;
};

using PathSegment = std::variant<PathName, PathAttached, PathIndex>;

// What a step asks a binding to watch.
struct WatchElementProperty {
    ElementWeak element;
    PropertyId property = 0;
};
// The element's render size (ActualWidth and ActualHeight).
struct WatchElementSize {
    ElementWeak element;
};
struct WatchObjectProperty {
    std::string name;
    std::shared_ptr<BindingSource> source;
};
// The element's DataContext, and its getting a new parent; with
// `ancestors`, also the moves of its ancestors (for a source found by
// walking up from it).
struct WatchElementDataContext {
    ElementWeak element;
    bool ancestors = false;
};

using BindingWatch = std::variant<WatchElementProperty, WatchElementSize, WatchObjectProperty, WatchElementDataContext>;

struct PathStep {
    std::optional<Value> value;  // none: the step found nothing
    std::optional<BindingWatch> watch;
};

}  // namespace xaml

namespace binding {

// Reads a path; never fails. A malformed index or an empty one is dropped;
// the empty text and "." give no segment (the source itself). Nothing is
// trimmed.
std::vector<xaml::PathSegment> parse_path(std::string_view text);
// Appends the pending name as a name segment unless it is empty or ".",
// then empties it.
void push_path_segment(std::string& pending, std::vector<xaml::PathSegment>& segments);

// One step from the current value: "Length" of a text (in characters);
// "Angle", "ScaleX", "ScaleY", "X", "Y" of rotate, scale and translate
// transforms; "Count" or "Length" and an index of an array; "ActualWidth",
// "ActualHeight" and the properties of an element (attached ones with the
// owner resolved through the namespaces); any property of a binding source
// (an index asks for the property named "[i]"). Everything else gives none.
// The property an element's step names: a name on the element's type, an
// attached property of the owner type the namespaces resolve; none for an
// index or a name that is no property.
std::optional<xaml::PropertyId> element_property(xaml::TypeId type, const xaml::PathSegment& segment,
                                                 const xaml::NamespaceScope& namespaces);
// The property name a step asks a binding source for: the name, the
// property of an attached step, "[i]" for an index.
std::string source_property_name(const xaml::PathSegment& segment);

xaml::PathStep path_value(const xaml::Value& current, const xaml::PathSegment& segment,
                          const xaml::NamespaceScope& namespaces);

}  // namespace binding
