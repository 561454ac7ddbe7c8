/*
 * Parses attribute text into a markup-extension tree and evaluates that tree into Values.
 * parse_attribute_value decides between literal text, a "{}"-escaped literal and an extension.
 * parse_markup_extension and parse_argument_value call each other on one MarkupCursor, whose depth
 * limits how deep extensions may nest. evaluate_extension picks a handler by the extension's full
 * name: x:Null and x:Type become Values now, while resources, bindings, x:Static and
 * TemplateBinding become PendingExtensions that are resolved later. Problems are reported to the
 * ParseContext with the source line, and an extension that fails gives no value.
 */
#include "xaml/markup/markup.h"

#include <fmt/format.h>

#include "base/text.h"
#include "xaml/types/convert.h"
#include "xaml/types/lexical.h"
#include "xaml/types/types.h"

namespace markup {

namespace {

using xaml::MarkupArgument;
using xaml::MarkupCursor;
using xaml::MarkupExtension;
using xaml::NamespaceScope;
using xaml::ParseContext;
using xaml::PendingExtension;
using xaml::Value;
namespace lex = xaml::lex;

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_identifier_char(char c) {
    // '.' and ':' count as name characters, so "local:Grid.Row" reads as one name before '='.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ':' ||
           c == '_';
}

bool at_end(const MarkupCursor& c) { return c.pos >= c.text.size(); }
// Needs a position before the end; every caller checks at_end first.
char current(const MarkupCursor& c) { return c.text[c.pos]; }

void skip_space(MarkupCursor& c) {
    while (!at_end(c) && is_ascii_space(current(c))) ++c.pos;
}

const MarkupArgument* named_argument(const MarkupExtension& e, std::string_view name) {
    // The first match wins; later arguments with the same name are never read.
    for (const xaml::NamedArgument& n : e.named)
        if (n.name == name) return &n.value;
    return nullptr;
}

// The first named argument of that name, else the first positional one.
const MarkupArgument* argument(const MarkupExtension& e, std::string_view name) {
    // Lets an argument be given either way: {StaticResource Foo} and {StaticResource
    // ResourceKey=Foo} give the same key. Only the first positional argument is ever used.
    if (const MarkupArgument* named = named_argument(e, name)) return named;
    return e.positional.empty() ? nullptr : &e.positional.front();
}

// The same, when it is a text.
const std::string* text_argument(const MarkupExtension& e, std::string_view name) {
    const MarkupArgument* a = argument(e, name);
    // An argument that is itself an extension gives null.
    return a && !a->is_extension() ? &a->text : nullptr;
}

Value pending(PendingExtension extension) {
    return Value::extension(std::make_shared<const PendingExtension>(std::move(extension)));
}

// The type an x:Type extension names; an unknown name is reported.
std::optional<xaml::TypeId> named_type(ParseContext& context, std::uint32_t line, const MarkupExtension& e,
                                       const NamespaceScope& scope) {
    const std::string* text = text_argument(e, "TypeName");
    // A missing TypeName gives nothing without a report; only a name that resolves to no type is
    // reported.
    if (!text) return std::nullopt;
    const auto type = node::resolve_prefixed_type(scope, *text);
    if (!type) node::report(context, line, fmt::format("unknown type {} in x:Type", lex::shortened(*text)));
    return type;
}

void read_enum_argument(ParseContext& context, std::uint32_t line, const MarkupArgument& argument,
                        xaml::EnumType type, std::string_view what, std::uint8_t& field) {
    // An extension argument is ignored. On a bad member, the field keeps its earlier value and the
    // error is reported.
    if (argument.is_extension()) return;
    if (const auto member = convert::parse_enum_member(type, argument.text))
        field = *member;
    else
        node::report(context, line, fmt::format("invalid {} {}", what, lex::shortened(argument.text)));
}

Value binding_extension(ParseContext& context, std::uint32_t line, const MarkupExtension& e,
                        const NamespaceScope& scope, bool multi) {
    using Choice = xaml::BindingSourceChoice;
    auto b = std::make_shared<xaml::Binding>();
    b->namespaces = scope;
    b->is_multi = multi;
    // The first positional text is the path; a later Path= replaces it.
    if (!e.positional.empty() && !e.positional.front().is_extension())
        b->path = xaml::make_text(e.positional.front().text);
    // An extension given for Path or StringFormat leaves that value null (none).
    auto text_or_none = [](const MarkupArgument& a) { return a.is_extension() ? nullptr : xaml::make_text(a.text); };
    for (const xaml::NamedArgument& n : e.named) {
        const std::string& name = n.name;
        const MarkupArgument& v = n.value;
        if (name == "Path") {
            b->path = text_or_none(v);
        } else if (name == "Mode") {
            read_enum_argument(context, line, v, xaml::EnumType::BindingMode, "binding mode", b->mode);
        } else if (name == "UpdateSourceTrigger") {
            read_enum_argument(context, line, v, xaml::EnumType::UpdateSourceTrigger, "UpdateSourceTrigger",
                               b->update_source_trigger);
        } else if (name == "Source") {
            // If the Source value fails to evaluate, the earlier source choice stays.
            if (auto value = argument_to_value(context, line, v, scope)) {
                // The whole choice is reset so that fields from an earlier Source, ElementName or
                // RelativeSource do not remain; the last of these arguments wins.
                b->source = Choice{};
                b->source.kind = Choice::Kind::Source;
                b->source.source = std::move(*value);
            }
        } else if (name == "ElementName") {
            if (!v.is_extension()) {
                b->source = Choice{};
                b->source.kind = Choice::Kind::ElementName;
                b->source.element_name = xaml::make_text(v.text);
            }
        } else if (name == "RelativeSource") {
            // RelativeSource must be a nested extension; plain text is reported and ignored.
            if (!v.is_extension())
                node::report(context, line, "invalid RelativeSource");
            else if (const auto relative = relative_source_from_extension(context, line, *v.extension, scope))
                b->source = Choice::from_relative(*relative);
        } else if (name == "Converter") {
            b->converter = argument_to_value(context, line, v, scope);
        } else if (name == "ConverterParameter") {
            b->converter_parameter = argument_to_value(context, line, v, scope);
        } else if (name == "FallbackValue") {
            b->fallback_value = argument_to_value(context, line, v, scope);
        } else if (name == "TargetNullValue") {
            b->target_null_value = argument_to_value(context, line, v, scope);
        } else if (name == "StringFormat") {
            b->string_format = text_or_none(v);
        } else if (name != "XPath" && name != "IsAsync" && name != "ConverterCulture" &&
                   name != "BindingGroupName" && name != "NotifyOnSourceUpdated" && name != "NotifyOnTargetUpdated") {
            node::report(context, line, fmt::format("unknown binding property {}", lex::shortened(name)));
        }
    }
    PendingExtension p;
    p.kind = PendingExtension::Kind::Binding;
    p.binding = std::move(b);
    return pending(std::move(p));
}

std::optional<Value> resource_extension(ParseContext& context, std::uint32_t line, const MarkupExtension& e,
                                        const NamespaceScope& scope, std::string_view name, PendingExtension::Kind kind) {
    // The key comes from ResourceKey= or else from the first positional argument; with neither,
    // the error is reported.
    const MarkupArgument* a = argument(e, "ResourceKey");
    if (!a) {
        node::report(context, line, fmt::format("{} without a key", name));
        return std::nullopt;
    }
    PendingExtension p;
    p.kind = kind;
    // Text is a name key. A nested extension must give an x:Type or x:Static key; otherwise the
    // result is nothing, with no report here.
    if (!a->is_extension()) {
        p.key = xaml::ResourceKey::from_name(a->text);
    } else {
        auto key = resource_key_from_extension(context, line, *a->extension, scope);
        if (!key) return std::nullopt;
        p.key = std::move(*key);
    }
    return pending(std::move(p));
}

}  // namespace

xaml::AttributeValue parse_attribute_value(std::string_view text) {
    xaml::AttributeValue out;
    // A leading "{}" makes the rest literal: "{}{0}" is the text "{0}".
    if (text.size() >= 2 && text.starts_with("{}")) {
        out.text = text.substr(2);
        return out;
    }
    std::size_t lead = 0;
    while (const std::size_t n = lex::white_space_at(text, lead)) lead += n;
    if (lead == text.size() || text[lead] != '{') {
        out.text = text;
        return out;
    }
    // Offsets in the error message count from the start of this trimmed text.
    const std::string_view trimmed = lex::trim(text);
    MarkupCursor cursor{trimmed};
    auto extension = parse_markup_extension(cursor);
    if (!extension) {
        out.kind = xaml::AttributeValue::Kind::Error;
        out.error = fmt::format("{} at offset {} in markup extension {}", extension.error().message, cursor.pos,
                                lex::quoted_value(trimmed));
        return out;
    }
    skip_space(cursor);
    // Anything but whitespace after the closing brace is an error, as in "{Binding} x".
    if (!at_end(cursor)) {
        out.kind = xaml::AttributeValue::Kind::Error;
        out.error = fmt::format("unexpected text after markup extension in {}", lex::quoted_value(trimmed));
        return out;
    }
    out.kind = xaml::AttributeValue::Kind::Extension;
    out.extension = std::move(extension.value());
    return out;
}

tlx::Result<MarkupExtension> parse_markup_extension(MarkupCursor& c) {
    skip_space(c);
    if (at_end(c) || current(c) != '{') return tlx::fail("expected '{'");
    // Checked before the brace is consumed. Depth rises for each nested '{' and falls again at its
    // '}'.
    if (c.depth >= max_nesting) return tlx::fail(fmt::format("markup extensions nested more than {} deep", max_nesting));
    ++c.pos;
    ++c.depth;
    skip_space(c);
    MarkupExtension e;
    const std::size_t name_start = c.pos;
    while (!at_end(c) && !is_ascii_space(current(c)) && current(c) != ',' && current(c) != '}') ++c.pos;
    if (c.pos == name_start) return tlx::fail("missing markup extension type");
    e.type_name = c.text.substr(name_start, c.pos - name_start);
    for (;;) {
        while (!at_end(c) && (is_ascii_space(current(c)) || current(c) == ',')) ++c.pos;
        if (at_end(c)) return tlx::fail("unterminated markup extension");
        if (current(c) == '}') {
            ++c.pos;
            --c.depth;
            return e;
        }
        const std::size_t start = c.pos;
        while (!at_end(c) && is_identifier_char(current(c))) ++c.pos;
        const std::size_t end = c.pos;
        skip_space(c);
        // An identifier followed, after optional space, by '=' starts a named argument:
        // "Path=Name" is named, while "Name" alone is positional.
        if (end > start && !at_end(c) && current(c) == '=') {
            ++c.pos;
            auto value = parse_argument_value(c);
            if (!value) return value.error();
            e.named.push_back({std::string(c.text.substr(start, end - start)), std::move(value.value())});
            continue;
        }
        // Not a named argument: the cursor goes back so the whole value is read as positional.
        c.pos = start;
        auto value = parse_argument_value(c);
        if (!value) return value.error();
        e.positional.push_back(std::move(value.value()));
    }
}

tlx::Result<MarkupArgument> parse_argument_value(MarkupCursor& c) {
    skip_space(c);
    MarkupArgument a;
    // At the end of the text the argument is empty text.
    if (at_end(c)) return a;
    const char first = current(c);
    if (first == '"' || first == '\'') {
        ++c.pos;
        // A leading "{}" escapes the rest as it does an unquoted value
        // ('{}{0:C}' is "{0:C}"), and is not part of the text.
        if (c.text.substr(c.pos).starts_with("{}")) c.pos += 2;
        for (;;) {
            if (at_end(c)) return tlx::fail("unterminated quoted value");
            char ch = c.text[c.pos++];
            // A quoted value ends at the matching quote, keeps its inner whitespace and is not
            // trimmed; a backslash takes the next character as it is.
            if (ch == first) return a;
            if (ch == '\\') {
                if (at_end(c)) return tlx::fail("unterminated quoted value");
                ch = c.text[c.pos++];
            }
            a.text += ch;
        }
    }
    if (first == '{') {
        // "{}" inside an argument takes the raw text up to a ',' or '}' outside braces. In
        // StringFormat={}{0:N2}} the inner '{' raises the depth to 1, its '}' lowers it to 0, the
        // last '}' stops the scan, and the text is "{0:N2}".
        if (c.pos + 1 < c.text.size() && c.text[c.pos + 1] == '}') {
            c.pos += 2;
            const std::size_t start = c.pos;
            std::size_t depth = 0;
            for (; !at_end(c); ++c.pos) {
                const char ch = current(c);
                if (depth == 0 && (ch == ',' || ch == '}')) break;
                if (ch == '{')
                    ++depth;
                else if (ch == '}')
                    --depth;
            }
            a.text = c.text.substr(start, c.pos - start);
            return a;
        }
        // Any other '{' starts a nested extension, which is parsed with the same cursor.
        auto nested = parse_markup_extension(c);
        if (!nested) return nested.error();
        a.extension = std::make_unique<MarkupExtension>(std::move(nested.value()));
        return a;
    }
    // A plain value runs up to ',' or '}'. A backslash keeps the next character, so "a\,b" is
    // "a,b", and a backslash at the very end is dropped.
    while (!at_end(c) && current(c) != ',' && current(c) != '}') {
        if (current(c) == '\\') {
            ++c.pos;
            if (at_end(c)) break;
        }
        a.text += c.text[c.pos++];
    }
    // Trimmed, so "Path = Name " gives "Name".
    a.text = lex::trim(a.text);
    return a;
}

std::string extension_name(const NamespaceScope& scope, std::string_view type_name) {
    std::string full = node::full_prefixed_name(scope, type_name);
    constexpr std::string_view suffix = "Extension";
    // "BindingExtension" becomes "Binding" only when a type of the shorter name is known;
    // otherwise the full name is kept.
    if (full.size() > suffix.size() && full.ends_with(suffix)) {
        const std::string_view shorter(full.data(), full.size() - suffix.size());
        if (types::find_type(shorter)) return std::string(shorter);
    }
    return full;
}

std::optional<Value> evaluate_extension(ParseContext& context, std::uint32_t line, const MarkupExtension& e,
                                        const NamespaceScope& scope) {
    const std::string name = extension_name(scope, e.type_name);
    if (name == "x:Null") return Value::null();
    if (name == "x:Type") {
        const auto type = named_type(context, line, e, scope);
        return type ? std::optional<Value>(Value::type(*type)) : std::nullopt;
    }
    if (name == "Binding" || name == "MultiBinding")
        return binding_extension(context, line, e, scope, name.starts_with("Multi"));
    if (name == "x:Static") {
        const std::string* text = text_argument(e, "Member");
        if (!text) return std::nullopt;
        PendingExtension p;
        p.kind = PendingExtension::Kind::Static;
        // Only the owner before the last dot has its prefix expanded, and the member keeps its
        // text. A member with no dot is kept as written.
        const auto dot = text->rfind('.');
        p.name = xaml::make_text(dot == std::string::npos ? *text
                                                           : node::full_prefixed_name(scope, text->substr(0, dot)) +
                                                                 text->substr(dot));
        return pending(std::move(p));
    }
    if (name == "RelativeSource") {
        const auto relative = relative_source_from_extension(context, line, e, scope);
        if (!relative) return std::nullopt;
        // A standalone RelativeSource becomes an object value, which the binding code can later
        // use as a Source.
        return Value::from_object(std::make_shared<const xaml::RelativeSource>(*relative));
    }
    if (name == "StaticResource")
        return resource_extension(context, line, e, scope, name, PendingExtension::Kind::StaticResource);
    if (name == "DynamicResource")
        return resource_extension(context, line, e, scope, name, PendingExtension::Kind::DynamicResource);
    if (name == "TemplateBinding") {
        const std::string* text = text_argument(e, "Property");
        if (!text) return std::nullopt;
        PendingExtension p;
        p.kind = PendingExtension::Kind::TemplateBinding;
        // The property name is trimmed and resolved later against the templated parent.
        p.name = xaml::make_text(lex::trim(*text));
        return pending(std::move(p));
    }
    // Every unrecognised extension is reported and gives no value.
    node::report(context, line, fmt::format("unsupported markup extension {}", lex::shortened(name)));
    return std::nullopt;
}

std::optional<Value> argument_to_value(ParseContext& context, std::uint32_t line, const MarkupArgument& argument,
                                       const NamespaceScope& scope) {
    // Plain text stays text here and is converted later for the target property.
    if (argument.is_extension()) return evaluate_extension(context, line, *argument.extension, scope);
    return Value::text(xaml::make_text(argument.text));
}

std::optional<xaml::ResourceKey> resource_key_from_extension(ParseContext& context, std::uint32_t line,
                                                             const MarkupExtension& e, const NamespaceScope& scope) {
    const std::string name = extension_name(scope, e.type_name);
    // x:Type gives a type key. Any extension other than x:Type or x:Static gives nothing, with no
    // report.
    if (name == "x:Type") {
        const auto type = named_type(context, line, e, scope);
        return type ? std::optional(xaml::ResourceKey::from_type(*type)) : std::nullopt;
    }
    if (name != "x:Static") return std::nullopt;
    const std::string* text = text_argument(e, "Member");
    if (!text) return std::nullopt;
    const std::string_view whole = *text;
    if (const auto dot = whole.rfind('.'); dot != std::string_view::npos) {
        std::string_view owner = whole.substr(0, dot);
        // The owner's namespace prefix is dropped, so "sys:SystemColors" matches "SystemColors".
        if (const auto colon = owner.rfind(':'); colon != std::string_view::npos) owner.remove_prefix(colon + 1);
        const std::string_view member = whole.substr(dot + 1);
        // "SystemColors.WindowBrushKey" becomes the static key "SystemColors.WindowBrush". Every
        // other x:Static member becomes a name key of its whole text.
        if ((owner == "SystemFonts" || owner == "SystemParameters" || owner == "SystemColors") &&
            member.ends_with("Key"))
            return xaml::ResourceKey::from_static(fmt::format("{}.{}", owner, member.substr(0, member.size() - 3)));
    }
    return xaml::ResourceKey::from_name(whole);
}

std::optional<xaml::RelativeSource> relative_source_from_extension(ParseContext& context, std::uint32_t line,
                                                                   const MarkupExtension& e,
                                                                   const NamespaceScope& scope) {
    using Mode = xaml::RelativeSource::Mode;
    const std::string* mode_text = text_argument(e, "Mode");
    // Mode defaults to FindAncestor, taken from Mode= or else from the first positional argument.
    const std::string_view mode = mode_text ? std::string_view(*mode_text) : "FindAncestor";
    if (mode == "Self") return xaml::RelativeSource{Mode::Self, 1, std::nullopt};
    if (mode == "TemplatedParent") return xaml::RelativeSource{Mode::TemplatedParent, 1, std::nullopt};
    if (mode == "PreviousData") {
        node::report(context, line, "RelativeSource PreviousData is not supported");
        return std::nullopt;
    }
    if (mode != "FindAncestor") {
        node::report(context, line, fmt::format("invalid RelativeSource mode {}", lex::shortened(mode)));
        return std::nullopt;
    }
    xaml::RelativeSource r{Mode::FindAncestor, 1, std::nullopt};
    if (const MarkupArgument* a = named_argument(e, "AncestorType")) {
        // A nested extension is read only for its TypeName argument; plain text is resolved as a
        // prefixed type name.
        const std::string* text = a->is_extension() ? text_argument(*a->extension, "TypeName") : &a->text;
        if (text) r.ancestor_type = node::resolve_prefixed_type(scope, *text);
    }
    // A missing or unknown type is reported, but the RelativeSource is still returned without it.
    if (!r.ancestor_type) node::report(context, line, "RelativeSource FindAncestor without a known AncestorType");
    // An optional '+' and decimal digits that fit 32 bits; anything else is 1.
    if (const MarkupArgument* a = named_argument(e, "AncestorLevel"); a && !a->is_extension())
        r.ancestor_level = tlx::parse_u32_decimal(a->text).value_or(1);
    return r;
}

}  // namespace markup
