#pragma once
// The description of a binding as markup or code gives it: where its source
// value comes from, the path into it, and what converts, formats and
// replaces the result. Shared and immutable once built.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "xaml/markup/node.h"
#include "xaml/types/primitives.h"
#include "xaml/types/schema.h"
#include "xaml/types/value.h"

namespace xaml {

class BindingExpression;
class Element;
template <class T>
class Rc;
struct BindingNotify;

// A source relative to the bound element. Travels in a Value of kind Object.
struct RelativeSource {
    enum class Mode : std::uint8_t { Self = 2, TemplatedParent = 3, FindAncestor = 4 };

    Mode mode = Mode::FindAncestor;
    std::uint32_t ancestor_level = 1;   // FindAncestor only
    std::optional<TypeId> ancestor_type;  // FindAncestor only
};

// Where a binding takes its source value from: one choice of these.
struct BindingSourceChoice {
    enum class Kind : std::uint8_t {
        DataContext = 0,  // nothing given
        Source = 1,
        Self = 2,
        TemplatedParent = 3,
        FindAncestor = 4,
        ElementName = 5,
    };

    Kind kind = Kind::DataContext;
    Value source;                         // Source: a node value, markup kinds allowed
    std::uint32_t ancestor_level = 1;     // FindAncestor
    std::optional<TypeId> ancestor_type;  // FindAncestor
    SharedText element_name;              // ElementName

    static BindingSourceChoice from_relative(const RelativeSource& relative) {
        BindingSourceChoice c;
        c.kind = static_cast<Kind>(relative.mode);
        c.ancestor_level = relative.ancestor_level;
        c.ancestor_type = relative.ancestor_type;
        return c;
    }
};

struct Binding {
    std::vector<std::shared_ptr<const Binding>> children;  // of a MultiBinding
    BindingSourceChoice source;
    // Where the binding was written: resolves owner types named in the path.
    NamespaceScope namespaces;
    SharedText path;  // null: none
    // Node values (markup kinds allowed); none when not given.
    std::optional<Value> converter;
    std::optional<Value> converter_parameter;
    SharedText string_format;  // null: none
    std::optional<Value> fallback_value;
    std::optional<Value> target_null_value;
    bool is_multi = false;
    std::uint8_t update_source_trigger = 0;  // UpdateSourceTrigger member
    std::uint8_t mode = 0;                   // BindingMode member

    // A OneWay binding of the data context with that path, as code makes
    // them (defined by the bindings code, like the next).
    static std::shared_ptr<const Binding> from_path(std::string_view path);
    // A live expression of the binding for the target, not yet attached:
    // the caller stores it with `Element::set_value`, which attaches it.
    static std::shared_ptr<BindingExpression> instantiate(const std::shared_ptr<const Binding>& binding,
                                                          const Rc<Element>& target, const BindingNotify& notify);
};

}  // namespace xaml
