// The element-tree dump.

#include "xaml/layout/dump.h"

#include <fmt/format.h>

#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/text.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace layout {

using xaml::Element;
using xaml::ElementPtr;
using xaml::StoredValue;
using xaml::Value;

namespace {

// The text in double quotes, with a backslash before a quote or a
// backslash, and control characters as escapes (\n, \r, \t, \0, else \u{hex}).
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = tlx::decode_utf8(text, i);
        switch (c) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        case U'\0': out += "\\0"; break;
        default:
            if (c < 0x20 || (c >= 0x7F && c < 0xA0))
                fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
            else
                out.append(text.substr(start, i - start));
        }
    }
    out += '"';
}

// The binding held at the local layer.
std::shared_ptr<xaml::BindingExpression> local_binding(const ElementPtr& element, xaml::PropertyId property) {
    // Only the local layer is looked at. Bindings or values set by styles or templates are not
    // reported.
    const std::optional<StoredValue> local = Element::layer_value(element, property, xaml::layer::local);
    return local && local->is_binding() ? *local->expression() : nullptr;
}

void append_local_text(std::string& out, const ElementPtr& element, xaml::PropertyId property) {
    const std::optional<StoredValue> local = Element::layer_value(element, property, xaml::layer::local);
    if (!local) {
        out += "none";
    } else if (const Value* value = local->value()) {
        out += "value ";
        out += value->type_name();
    } else if (local->is_binding()) {
        out += "binding valid=";
        append_quoted(out, (*local->expression())->evaluate().type_name());
    } else {
        out += "other";
    }
}

void append_pair(std::string& out, double first, char separator, double second) {
    append_dump_number(out, first);
    out += separator;
    append_dump_number(out, second);
}

void dump_one(const ElementPtr& element, std::size_t depth, std::string& out) {
    const auto& ids = xaml::PropertyIds::get();
    // The indent is two spaces per depth level, and the extra lines of an element get two spaces
    // more.
    const std::string indent(depth * 2, ' ');
    xaml::Rect bounds;
    xaml::Size desired;
    bool clipped = false;
    {
        const auto state = Element::layout(element);
        bounds = state->layout_bounds;
        desired = state->desired_size;
        clipped = state->layout_clip.has_value();
    }
    out += indent;
    out += Element::fmt_display(element);
    out += " bounds=(";
    append_pair(out, bounds.x, ',', bounds.y);
    out += ' ';
    append_pair(out, bounds.width, 'x', bounds.height);
    out += ") desired=";
    append_pair(out, desired.width, 'x', desired.height);
    if (clipped) out += " clipped";
    // An element whose IsEnabled is anything but true is marked disabled.
    if (!Element::get_value(element, ids.ui_element_is_enabled).is_true()) out += " disabled";
    out += '\n';

    // A visibility binding appears only when it is held locally, and it is evaluated separately
    // for its type and its text.
    if (const auto binding = local_binding(element, ids.ui_element_visibility)) {
        out += indent;
        out += "  visibility binding -> ";
        out += binding->evaluate().type_name();
        out += ' ';
        out += binding->evaluate().to_text();
        out += '\n';
    }

    // The TextBlock type is looked up once per process. Subtypes of TextBlock get the text line as
    // well.
    static const xaml::TypeId text_block = types::required_type("TextBlock");
    if (types::is_subtype(element->type_id(), text_block)) {
        out += indent;
        out += "  text=";
        append_quoted(out, Element::get_value(element, ids.text_block_text).to_text());
        out += " dc=";
        out += Element::get_value(element, ids.framework_element_data_context).type_name();
        out += " local=";
        append_local_text(out, element, ids.text_block_text);
        out += '\n';
    }
}

}  // namespace

void dump_tree(const ElementPtr& element, std::size_t depth, std::string& out) {
    // Depth first with a stack of its own, so that deep trees cost no call depth.
    std::vector<std::pair<ElementPtr, std::size_t>> pending{{element, depth}};
    while (!pending.empty()) {
        auto [next, level] = std::move(pending.back());
        pending.pop_back();
        dump_one(next, level, out);
        const xaml::ElementList children = Element::children(next);
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.emplace_back(*it, level + 1);
    }
}

void append_dump_number(std::string& out, double v) {
    const std::size_t start = out.size();
    // One decimal is written. A negative value that rounds to zero, such as -0.04, would print
    // "-0.0" and is written as "0.0" instead.
    fmt::format_to(std::back_inserter(out), "{:.1f}", v);
    if (std::string_view(out).substr(start) == "-0.0") out.replace(start, 4, "0.0");
}

}  // namespace layout
