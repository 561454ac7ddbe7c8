/*
 * Renders parsed markup as text that tests can compare with a string literal. describe gives a
 * Value's display form by kind, describe_binding gives a Binding's fields, and dump_node writes a
 * node tree with one header line per node and indented lines below it. describe and dump_node call
 * each other: a property value can hold an object element, which dump_node writes one level
 * deeper, and a node's properties go back through describe. dump starts that recursion at depth
 * zero, and displays turns a diagnostics vector into display strings so a whole list can be
 * checked in one comparison.
 */
#pragma once
// What the parsed-markup tests share: node trees and node values written
// out as text, and small XAML documents with the usual namespaces.

#include <fmt/format.h>

#include <string>
#include <vector>

#include "xaml/markup/binding.h"
#include "xaml/markup/markup.h"
#include "xaml/markup/node.h"
#include "xaml/types/types.h"

namespace xaml::test {

// The presentation namespace as default and the language namespace as x.
inline constexpr const char* namespaces =
    "xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
    "xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\"";

// depth defaults to 0, so a caller outside a dump, such as a test describing a single Tag value,
// gets any object element dumped at depth 1 under an empty first line.
std::string describe(const Value& value, int depth = 0);
void dump_node(const XamlNode& node, int depth, std::string& out);

// A null text prints as none and any other text in single quotes, so a path of Title gives
// 'Title'.
inline std::string optional_text(const SharedText& text) { return text ? fmt::format("'{}'", *text) : "none"; }

// An absent type prints as none; a present one prints by its registered name, such as ListBox.
inline std::string type_text(const std::optional<TypeId>& type) {
    return type ? std::string(types::type_name(*type)) : std::string("none");
}

// The path is always printed, as none when absent. Every later field appears only when set, and
// the DataContext source adds nothing, so a bare {Binding} shows as "Binding path=none".
inline std::string describe_binding(const Binding& b) {
    std::string out = b.is_multi ? "MultiBinding" : "Binding";
    out += " path=" + optional_text(b.path);
    using Kind = BindingSourceChoice::Kind;
    switch (b.source.kind) {
    case Kind::DataContext: break;
    case Kind::Source: out += " source=" + describe(b.source.source); break;
    case Kind::Self: out += " source=Self"; break;
    case Kind::TemplatedParent: out += " source=TemplatedParent"; break;
    case Kind::FindAncestor:
        out += fmt::format(" source=FindAncestor({}, {})", b.source.ancestor_level, type_text(b.source.ancestor_type));
        break;
    case Kind::ElementName: out += " source=ElementName(" + *b.source.element_name + ")"; break;
    }
    // mode and trigger are formatted by fmt as they are, and the tests expect numbers, such as
    // mode=2.
    if (b.mode) out += fmt::format(" mode={}", b.mode);
    if (b.update_source_trigger) out += fmt::format(" trigger={}", b.update_source_trigger);
    // Converter, parameter, fallback and null values go back through describe, so a converter
    // written as a resource reference shows as {StaticResource conv} and a null fallback as Null.
    if (b.converter) out += " converter=" + describe(*b.converter);
    if (b.converter_parameter) out += " parameter=" + describe(*b.converter_parameter);
    if (b.string_format) out += " format=" + optional_text(b.string_format);
    if (b.fallback_value) out += " fallback=" + describe(*b.fallback_value);
    if (b.target_null_value) out += " null=" + describe(*b.target_null_value);
    return out;
}

// Typed values in their display form; markup kinds as
//   "text"   {StaticResource key}   {Binding ...}   <Node ...>   [item, item]
inline std::string describe(const Value& value, int depth) {
    // Text shows in double quotes and pending extensions in braces. Anything not handled below
    // falls back to the value's own display(), which is where numbers such as 12 and Type(Button)
    // come from.
    switch (value.kind()) {
    case ValueKind::Text: return fmt::format("\"{}\"", *value.shared_text());
    case ValueKind::Extension: {
        const PendingExtension& p = *value.shared_extension();
        switch (p.kind) {
        case PendingExtension::Kind::StaticResource: return "{StaticResource " + p.key.display() + "}";
        case PendingExtension::Kind::DynamicResource: return "{DynamicResource " + p.key.display() + "}";
        case PendingExtension::Kind::Binding: return "{" + describe_binding(*p.binding) + "}";
        case PendingExtension::Kind::TemplateBinding: return "{TemplateBinding " + *p.name + "}";
        case PendingExtension::Kind::Static: return "{x:Static " + *p.name + "}";
        }
        // Reached only if the pending kind matches none of the cases above.
        return "?";
    }
    case ValueKind::ObjectElement: {
        std::string out;
        dump_node(*value.shared_object_element(), depth + 1, out);
        // dump_node always ends its output with a newline, so out is never empty here. That last
        // newline is dropped, because the caller ends the property line itself, and a newline is
        // put in front. The result is ".Owner.Name = " followed by the node on the next line, two
        // columns deeper.
        return "\n" + out.substr(0, out.size() - 1);
    }
    case ValueKind::Items: {
        std::string out = "[";
        for (const ContentItem& item : *value.shared_items()) {
            // The separator goes in only once out holds more than the opening bracket, so an empty
            // list prints as [].
            if (out.size() > 1) out += ", ";
            if (item.is_text()) {
                out += fmt::format("\"{}\"", *item.text);
            } else {
                // A node item shows only its type name, never its contents, so a ToolTip of a, a
                // Border and b prints as ["a", Border, "b"].
                out += types::type_name(item.node->type);
            }
        }
        return out + "]";
    }
    case ValueKind::Object:
        // A RelativeSource prints its mode cast to int, its level and its ancestor type. Any other
        // object prints only as <Object>.
        if (const auto r = value.downcast_object<RelativeSource>())
            return fmt::format("RelativeSource({}, {}, {})", static_cast<int>(r->mode), r->ancestor_level,
                               type_text(r->ancestor_type));
        return "<Object>";
    default: return value.display();
    }
}

// One line per node: "<Type @line key=... name=... class=... unshared>",
// then its properties ".Owner.Name = value", events "!Event = Handler" and
// content (texts in quotes, nodes nested), indented.
inline void dump_node(const XamlNode& node, int depth, std::string& out) {
    // Two spaces per level of depth: a node at depth 2 starts at column 4.
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    // node.line is the line on which the element starts, so several elements on one line all show
    // the same @N.
    out += fmt::format("{}<{} @{}", indent, types::type_name(node.type), node.line);
    if (node.key) out += " key=" + node.key->display();
    if (node.name) out += " name=" + *node.name;
    if (node.class_name) out += " class=" + *node.class_name;
    // Only unshared nodes are marked; a shared node, the usual case, adds nothing.
    if (!node.shared) out += " unshared";
    out += ">\n";
    // Properties, events and content are always written in that order, whatever their order in the
    // document. That is why expected trees list a Grid's properties before its child Button.
    for (const NodeProperty& p : node.properties)
        out += fmt::format("{}  .{}.{} = {}\n", indent, types::type_name(types::property_owner(p.property)),
                           types::property_name(p.property), describe(p.value, depth + 1));
    for (const EventAssignment& e : node.events) out += fmt::format("{}  !{} = {}\n", indent, *e.event, *e.handler);
    for (const ContentItem& item : node.content) {
        if (item.is_text())
            out += fmt::format("{}  \"{}\"\n", indent, *item.text);
        else
            dump_node(*item.node, depth + 1, out);
    }
}

// Dumps a whole tree from depth zero; the result ends with a newline.
inline std::string dump(const XamlNode& node) {
    std::string out;
    dump_node(node, 0, out);
    return out;
}

// Keeps the diagnostics' order, so a test's expected list must follow the order in which the parse
// reported them.
inline std::vector<std::string> displays(const std::vector<Diagnostic>& diagnostics) {
    std::vector<std::string> out;
    for (const Diagnostic& d : diagnostics) out.push_back(d.display());
    return out;
}

}  // namespace xaml::test
