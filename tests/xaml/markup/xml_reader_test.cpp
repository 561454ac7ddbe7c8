/*
 * Tests for xml::parse, the reader's entry point. Successful parses are checked by printing the
 * root element's tree in a fixed text form (dump_xml through tree) and comparing that with an
 * expected string. Failures are checked by comparing the whole error message (error_of), which
 * always ends in the line and column where the fault lies. Further tests cover namespace lookup in
 * scope, every truncated prefix of a document, the nesting and per-tag limits, the decoded-text
 * option, duplicate detection, hash work with names chosen to collide, and decoded values
 * surviving a move of the document.
 */
#include "xaml/markup/xml_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Turns LF, CR and tab into two-character backslash forms so that a dump stays on one line per
// node and line-end normalisation shows in the expected strings. For example, a value holding CR
// LF would print as \r\n, while a normalised one prints as \n. Every other byte, including UTF-8
// sequences, is copied unchanged.
std::string escaped(std::string_view s) {
    std::string out;
    for (const char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// One line per node, children indented:
//   <qname {uri} @line:column xmlns:prefix=uri ... name{uri}="value"@line:column ...
//   "text"@line:column   (cdata"text" for a CDATA section)
void dump_xml(const xml::Element& e, int depth, std::string& out) {
    // Two spaces per level, so depth 2 gives four spaces. Text children are printed at this indent
    // plus two, the same column as child elements at depth + 1.
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    // The doubled braces in the format give literal braces, so an element with no namespace prints
    // as {}, e.g. "<r {} @1:1".
    out += fmt::format("{}<{} {{{}}} @{}:{}", indent, e.qualified_name(), e.namespace_uri(), e.line(),
                       e.position().column);
    // A default-namespace declaration has an empty prefix, so it prints as "xmlns:=urn:p". An
    // undeclaration (xmlns='') prints as "xmlns:=".
    for (const auto& d : e.declarations()) out += fmt::format(" xmlns:{}={}", d.prefix, d.uri);
    for (const auto& a : e.attributes())
        out += fmt::format(" {}{{{}}}=\"{}\"@{}:{}", a.qualified_name, a.namespace_uri, escaped(a.value),
                           a.position.line, a.position.column);
    out += '\n';
    // Elements are recursed into, and every other child is printed as text, marked "cdata" when it
    // came from a CDATA section. The expected dumps show that comments and processing instructions
    // yield no child at all, only a split between text nodes.
    for (const xml::Node child : e.children()) {
        if (child.is_element()) {
            dump_xml(child.element(), depth + 1, out);
        } else {
            out += fmt::format("{}  {}\"{}\"@{}:{}\n", indent, child.is_cdata() ? "cdata" : "", escaped(child.text()),
                               child.line(), child.position().column);
        }
    }
}

// Only the root element is dumped, so the XML declaration, comments and white space around it
// leave no trace. A failed parse returns the message with an "error: " prefix, so a single
// EXPECT_EQ reports either outcome readably.
std::string tree(const std::string& text) {
    auto document = xml::parse(text);
    if (!document) return "error: " + document.error().message;
    std::string out;
    dump_xml(document->root(), 0, out);
    return out;
}

// Returns "no error" when parsing succeeds, so input that should have been refused shows up as a
// plain string mismatch rather than as an access to a missing error.
std::string error_of(const std::string& text) {
    auto document = xml::parse(text);
    return document ? std::string("no error") : document.error().message;
}

TEST(XmlReader, ReadsTrees) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"namespaces: default, prefixed, unprefixed attributes, the xml prefix",
         "<Grid xmlns='urn:p' xmlns:x='urn:x' x:Name='n' Width='3' xml:lang='de'><x:Code/><Button/></Grid>",
         "<Grid {urn:p} @1:1 xmlns:=urn:p xmlns:x=urn:x x:Name{urn:x}=\"n\"@1:37 Width{}=\"3\"@1:48 "
         "xml:lang{http://www.w3.org/XML/1998/namespace}=\"de\"@1:58\n"
         "  <x:Code {urn:x} @1:72\n"
         "  <Button {urn:p} @1:81\n"},
        {"a redeclared prefix gives the inner URI, and the outer one again after the inner element",
         "<a:r xmlns:a='urn:1'><a:i xmlns:a='urn:2' a:v='1'><a:j/></a:i><a:k/></a:r>",
         "<a:r {urn:1} @1:1 xmlns:a=urn:1\n"
         "  <a:i {urn:2} @1:22 xmlns:a=urn:2 a:v{urn:2}=\"1\"@1:43\n"
         "    <a:j {urn:2} @1:51\n"
         "  <a:k {urn:1} @1:63\n"},
        {"xmlns='' takes the default namespace away; a prefix declared after its use in the tag counts",
         "<r xmlns='urn:d'><e xmlns=''><f/></e><p:g p:a='1' xmlns:p='urn:p'/></r>",
         "<r {urn:d} @1:1 xmlns:=urn:d\n"
         "  <e {} @1:18 xmlns:=\n"
         "    <f {} @1:30\n"
         "  <p:g {urn:p} @1:38 xmlns:p=urn:p p:a{urn:p}=\"1\"@1:43\n"},
        {"attribute values: white space becomes blanks, character references stay what they name",
         "<r a='x\ty\nz\r\nw' b='&#10;&#13;&#9;&#x20;' c=\"'&quot;&apos;&lt;&gt;&amp;\" d='' e='a\"b'/>",
         "<r {} @1:1 a{}=\"x y z w\"@1:4 b{}=\"\\n\\r\\t \"@3:4 c{}=\"'\"'<>&\"@3:29 d{}=\"\"@3:60 "
         "e{}=\"a\"b\"@3:65\n"},
        {"references in text, above U+FFFF too; line ends become LF",
         "<r>&lt;&gt;&amp;&quot;&apos; &#65;&#x42;&#xe9;&#x1F600;&#128512; a\r\nb\rc\n</r>",
         "<r {} @1:1\n"
         "  \"<>&\"' AB\xC3\xA9\xF0\x9F\x98\x80\xF0\x9F\x98\x80 a\\nb\\nc\\n\"@1:4\n"},
        {"CDATA is its own text node, raw but with line ends normalised",
         "<r>a<![CDATA[<b>&amp;]]]\r\n]]>c</r>",
         "<r {} @1:1\n"
         "  \"a\"@1:4\n"
         "  cdata\"<b>&amp;]]]\\n\"@1:5\n"
         "  \"c\"@2:4\n"},
        {"comments and processing instructions separate text; references do not",
         "<r> x &amp; y <!-- c --> z <?pi data?>w</r>",
         "<r {} @1:1\n"
         "  \" x & y \"@1:4\n"
         "  \" z \"@1:25\n"
         "  \"w\"@1:39\n"},
        {"white space between elements is text; an empty element has no children",
         "<r>\n  <a/>\n  <b></b>\n</r>",
         "<r {} @1:1\n"
         "  \"\\n  \"@1:4\n"
         "  <a {} @2:3\n"
         "  \"\\n  \"@2:7\n"
         "  <b {} @3:3\n"
         "  \"\\n\"@3:10\n"},
        {"byte-order mark, XML declaration, comments and white space around the root; columns count characters",
         "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8' standalone='yes'?>\r\n<!-- before -->\n"
         "<?pi?>\n<r \xC3\xA9='\xE2\x82\xAC' b='1'>\xC3\xA9t\xC3\xA9</r>\n<!-- after -->\n\n",
         "<r {} @4:1 \xC3\xA9{}=\"\xE2\x82\xAC\"@4:4 b{}=\"1\"@4:10\n"
         "  \"\xC3\xA9t\xC3\xA9\"@4:16\n"},
        {"lone CR ends a line for positions too; white space inside tags",
         "<r\r><a\r\n  x = \"1\"\n/>\r<b\t/></r>",
         "<r {} @1:1\n"
         "  <a {} @2:2 x{}=\"1\"@3:3\n"
         "  \"\\n\"@4:3\n"
         "  <b {} @5:1\n"},
        {"names: non-ASCII letters, digits, '-', '.' and '_'",
         "<Grid.Row-2_\xE3\x82\xBF xmlns:n\xC3\xA9='urn:n'><n\xC3\xA9:\xC3\xA9.x a.b-c='1'/></Grid.Row-2_\xE3\x82\xBF>",
         "<Grid.Row-2_\xE3\x82\xBF {} @1:1 xmlns:n\xC3\xA9=urn:n\n"
         "  <n\xC3\xA9:\xC3\xA9.x {urn:n} @1:32 a.b-c{}=\"1\"@1:40\n"},
    };
    // EXPECT_EQ rather than ASSERT_EQ, so every case runs and reports even after one fails.
    for (const auto& c : cases) EXPECT_EQ(tree(c.text), c.expected) << c.what;
}

// The input has no white space between tags, so each element's first child is an element and can
// be taken through begin() without skipping text nodes.
TEST(XmlReader, ListsNamespacesInScope) {
    auto document = xml::parse(
        "<r xmlns='urn:d' xmlns:a='urn:a1' xmlns:b='urn:b'><e xmlns:a='urn:a2' xmlns=''><f xmlns:c='urn:c'/></e></r>");
    ASSERT_TRUE(document) << document.error().message;
    const xml::Element e = (*document->root().children().begin()).element();
    const xml::Element f = (*e.children().begin()).element();
    using D = xml::NamespaceDeclaration;
    // The expected lists show the scope order. Bindings kept from outer elements come first. These
    // are the ones no inner element redeclared: here only b, since a and the default namespace are
    // rebound on e. Then come e's own declarations in tag order, then f's. The empty-prefix entry
    // bound to "" is the undeclaration on e, and it stays listed.
    EXPECT_EQ(f.namespaces_in_scope(), (std::vector<D>{{"b", "urn:b"}, {"a", "urn:a2"}, {"", ""}, {"c", "urn:c"}}));
    EXPECT_EQ(document->root().namespaces_in_scope(),
              (std::vector<D>{{"", "urn:d"}, {"a", "urn:a1"}, {"b", "urn:b"}}));
    // Lookup follows the innermost binding: a is urn:a2 at f but urn:a1 at the root.
    EXPECT_EQ(f.lookup_namespace("a"), "urn:a2");
    EXPECT_EQ(f.lookup_namespace("b"), "urn:b");
    // After xmlns='' the empty prefix resolves to an empty string, not nullopt. This keeps "bound
    // to no namespace" apart from "never declared", which gives nullopt for "z" two lines below.
    EXPECT_EQ(f.lookup_namespace(""), "");
    // The xml prefix resolves without any declaration in the text.
    EXPECT_EQ(f.lookup_namespace("xml"), xml::xml_namespace);
    EXPECT_EQ(f.lookup_namespace("z"), std::nullopt);
    EXPECT_EQ(document->root().lookup_namespace("a"), "urn:a1");
    EXPECT_EQ(f.parent()->qualified_name(), "e");
    // The root has no parent, so parent() tests false.
    EXPECT_FALSE(document->root().parent());
    auto attributes = xml::parse("<r xmlns:p='urn:p' a='1' p:a='2'/>");
    ASSERT_TRUE(attributes);
    // find_attribute matches by namespace URI and local name, not by qualified name. ("urn:p",
    // "a") finds p:a with value 2, and ("", "a") finds the unprefixed a with value 1, because
    // unprefixed attributes carry no namespace.
    const xml::Attribute* found = attributes->root().find_attribute("urn:p", "a");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value, "2");
    EXPECT_EQ(attributes->root().find_attribute("", "a")->value, "1");
    EXPECT_EQ(attributes->root().find_attribute("", "b"), nullptr);
}

// Each expected message is the complete text, ending in " at line L, column C" with both counting
// from 1. Columns count characters: in "<r>\xE2\x82" the cut character's first byte stands at
// column 4, so the end of the text is column 5.
TEST(XmlReader, RefusesMalformedInput) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        // truncated
        {"", "no root element at line 1, column 1"},
        {"\xEF\xBB\xBF  \n<!-- c -->\n", "no root element at line 3, column 1"},
        {"<r>\n  <a>text", "unexpected end of the text: element <a> from line 2 is not closed at line 2, column 10"},
        {"<r><a b='1", "unexpected end of the text inside an attribute value at line 1, column 11"},
        {"<r><a b", "unexpected end of the text, expected '=' after the attribute name b at line 1, column 8"},
        {"<r></r", "unexpected end of the text in the end tag </r at line 1, column 7"},
        {"<r><!-- x -", "unexpected end of the text inside a comment at line 1, column 12"},
        {"<r><![CDATA[x]]", "unexpected end of the text inside a CDATA section at line 1, column 16"},
        {"<r>&#x1F6", "unexpected end of the text in a reference at line 1, column 10"},
        {"<r>\xE2\x82", "unexpected end of the text inside a character at line 1, column 5"},
        {"<?xml version='1.0' enc", "unexpected end of the text in the XML declaration at line 1, column 24"},
        // namespaces
        {"<r>\n <p:a/></r>", "undeclared namespace prefix \"p\" in <p:a> at line 2, column 3"},
        {"<r xmlns:p='urn:p'><p:a/><p:b xmlns:q='urn:q'/><q:c/></r>",
         "undeclared namespace prefix \"q\" in <q:c> at line 1, column 49"},
        {"<r a='1'\n   p:b='2'/>", "undeclared namespace prefix \"p\" in attribute p:b at line 2, column 4"},
        {"<r xmlns:p=''/>", "the prefix p cannot be bound to an empty namespace name at line 1, column 4"},
        {"<r xmlns:xml='urn:x'/>",
         "only the prefix xml may be bound to \"http://www.w3.org/XML/1998/namespace\", and only to it at line 1, "
         "column 4"},
        {"<r xmlns:xmlns='urn:x'/>", "the prefix xmlns must not be declared at line 1, column 4"},
        {"<r xmlns='http://www.w3.org/2000/xmlns/'/>",
         "\"http://www.w3.org/2000/xmlns/\" is reserved and cannot be declared at line 1, column 4"},
        {"<xmlns:r/>", "element <xmlns:r> has the reserved prefix xmlns at line 1, column 2"},
        {"<a:b:c xmlns:a='u'/>", "\"a:b:c\" is not a valid qualified name at line 1, column 2"},
        {"<r :a='1'/>", "\":a\" is not a valid qualified name at line 1, column 4"},
        // duplicate attributes
        {"<r a='1' b='2' a='3'/>", "duplicate attribute a at line 1, column 16"},
        {"<r xmlns:p='urn:u' xmlns:q='urn:u' p:a='1' q:a='2'/>",
         "attributes p:a and q:a have the same namespace and local name at line 1, column 44"},
        {"<r xmlns:p='urn:1' xmlns:p='urn:2'/>", "duplicate attribute xmlns:p at line 1, column 20"},
        // document type declarations
        {"<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>", "document type declarations are not allowed at line 1, column 1"},
        {"<?xml version='1.0'?>\n<!DOCTYPE r>", "document type declarations are not allowed at line 2, column 1"},
        {"<r><!DOCTYPE r></r>", "document type declarations are not allowed at line 1, column 4"},
        // references
        {"<r>&nbsp;</r>", "undefined entity \"&nbsp;\" at line 1, column 4"},
        {"<r a='&e;'/>", "undefined entity \"&e;\" at line 1, column 7"},
        {"<r>a & b</r>", "'&' must begin an entity or character reference (write &amp;) at line 1, column 6"},
        {"<r>&amp</r>", "entity reference \"&amp\" lacks its ';' at line 1, column 4"},
        {"<r>&#;</r>", "malformed character reference \"&#\" at line 1, column 4"},
        {"<r>&#x;</r>", "malformed character reference \"&#x\" at line 1, column 4"},
        {"<r>&#12a;</r>", "malformed character reference \"&#12\" at line 1, column 4"},
        {"<r>&#0;</r>", "character reference \"&#0;\" names no allowed character at line 1, column 4"},
        {"<r>&#xD800;</r>", "character reference \"&#xD800;\" names no allowed character at line 1, column 4"},
        {"<r>&#xFFFE;</r>", "character reference \"&#xFFFE;\" names no allowed character at line 1, column 4"},
        {"<r>&#x110000;</r>", "character reference \"&#x110000;\" names no allowed character at line 1, column 4"},
        {"<r>&#4294967361;</r>",  // 2^32 + 65
         "character reference \"&#4294967361;\" names no allowed character at line 1, column 4"},
        {"<r>&#x100000041;</r>",
         "character reference \"&#x100000041;\" names no allowed character at line 1, column 4"},
        // characters and encodings
        {"<r>a\xFF</r>", "invalid UTF-8 at line 1, column 5"},
        {"<r a='\xC0\xAF'/>", "invalid UTF-8 at line 1, column 7"},
        {"<r>\xED\xA0\x80</r>", "invalid UTF-8 at line 1, column 4"},
        {"<r>\x01</r>", "invalid character U+0001 at line 1, column 4"},
        {std::string("<r>\0</r>", 8), "invalid character U+0000 at line 1, column 4"},
        {"<r>\xEF\xBF\xBE</r>", "invalid character U+FFFE at line 1, column 4"},
        {"<!-- \x1B -->", "invalid character U+001B at line 1, column 6"},
        {"\xFF\xFE<\0r\0/\0>\0", "UTF-16 text is not read; expected UTF-8 at line 1, column 1"},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><r/>",
         "unsupported encoding \"ISO-8859-1\"; expected UTF-8 at line 1, column 31"},
        {"<?xml version='2.0'?><r/>", "unsupported XML version \"2.0\" at line 1, column 16"},
        // structure
        {"<r><a></b></r>", "end tag </b> does not match the start tag <a> from line 1 at line 1, column 7"},
        {"<r/><r/>", "a document has only one root element at line 1, column 5"},
        {"x<r/>", "text before the root element at line 1, column 1"},
        {"<r/>\nx", "text after the root element at line 2, column 1"},
        {"<r>a]]>b</r>", "\"]]>\" is not allowed in text at line 1, column 5"},
        {"<r><!-- a -- b --></r>", "\"--\" is not allowed inside a comment at line 1, column 11"},
        {"<r><!-- a ---></r>", "\"--\" is not allowed inside a comment at line 1, column 11"},
        {"<r a='<'/>", "'<' is not allowed in an attribute value (write &lt;) at line 1, column 7"},
        {"<r a='1'b='2'/>", "expected white space, '>' or \"/>\" in the start tag <r>, found 'b' at line 1, column 9"},
        {"<r\r><b\t/ ></r>", "expected '>' after '/', found U+0020 at line 2, column 6"},
        {"<r a=1/>", "expected a quoted value for a, found '1' at line 1, column 6"},
        {"< r/>", "expected an element name, found U+0020 at line 1, column 2"},
        {"<r><?xml version='1.0'?></r>",
         "an XML declaration is allowed only at the very start of the text at line 1, column 4"},
        {" <?xml version='1.0'?><r/>",
         "an XML declaration is allowed only at the very start of the text at line 1, column 2"},
        {"<r><!ELEMENT r></r>", "'<!' begins neither a comment nor a CDATA section at line 1, column 4"},
        {"<![CDATA[x]]><r/>", "unexpected markup before the root element at line 1, column 1"},
    };
    // The input is labelled through escaped, since many inputs hold raw line ends or control bytes
    // that would garble the failure output.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << escaped(c.text);
}

// Every beginning of a document that is cut inside its root element fails
// with an end-of-text error at the place where the text ends.
TEST(XmlReader, RefusesEveryTruncation) {
    // One document that uses most constructs the reader accepts: the declaration, a comment and
    // processing instruction before the root, namespaces, references in attribute values and text,
    // a CDATA section, a self-closing tag, an undeclaration and an end tag with a blank before
    // '>'. It has LF line ends only, which the position count below relies on.
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<!-- c -->\n<?pi x?>\n"
        "<Grid xmlns=\"urn:p\" xmlns:x=\"urn:x\" x:Name='a&#10;b' W=\"&amp;&lt;&#x1F600;\">\n"
        "  Gr\xC3\xBC\xC3\x9F" "e &#233; t<!-- c - -->u<?p d?>v <![CDATA[ ]] x]]><x:A a=\"\xE2\x82\xAC\" />\n"
        "  <B xmlns=\"\"><C/></B></Grid >";
    // The whole document must parse, so any error in the loop can only come from the cut.
    ASSERT_TRUE(xml::parse(document));
    for (std::size_t length = 0; length < document.size(); ++length) {
        const std::string cut = document.substr(0, length);
        std::uint32_t line = 1;
        std::uint32_t column = 1;
        for (const char c : cut) {
            if (c == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++column;
            }
        }
        const std::string error = error_of(cut);
        const std::string where = fmt::format(" at line {}, column {}", line, column);
        // Cuts that end before the root's start tag begins give "no root element". All others give
        // one of the "unexpected end of the text" messages, whatever construct they stop inside.
        EXPECT_TRUE(error.starts_with("unexpected end of the text") || error.starts_with("no root element"))
            << length << ": " << error;
        EXPECT_TRUE(error.ends_with(where)) << length << ": " << error << " (expected" << where << ")";
    }
}

TEST(XmlReader, LimitsNesting) {
    auto nested = [](std::size_t depth) {
        std::string s;
        for (std::size_t i = 0; i < depth; ++i) s += "<a>\n";
        for (std::size_t i = 0; i < depth; ++i) s += "</a>";
        return s;
    };
    const std::string deepest_text = nested(xml::max_depth);
    auto deepest = xml::parse(deepest_text);
    ASSERT_TRUE(deepest) << deepest.error().message;
    // Each element has exactly one text child: the LF after its own start tag, the innermost one
    // included. That gives two nodes per level.
    EXPECT_EQ(deepest->node_count(), 2 * xml::max_depth);  // the elements and a line end in each
    const std::string too_deep = "elements are nested more than 256 levels deep at line 257, column 1";
    EXPECT_EQ(error_of(nested(xml::max_depth + 1)), too_deep);
    // A hostile depth ends at the limit, without running through the stack.
    EXPECT_EQ(error_of(nested(200000)), too_deep);
}

// The caller decoded the text from a file's bytes (UTF-16 after its
// byte-order mark): the encoding the declaration names was that of the
// bytes, not of the text the reader gets.
TEST(XmlReader, DecodedTextIgnoresTheEncodingItDeclares) {
    // With decoded set, the encoding named in the declaration is not checked against UTF-8.
    // Declarations naming UTF-16 forms, UTF-8 or no declaration at all are all accepted.
    const xml::ParseOptions decoded{.decoded = true};
    for (const char* text : {"<?xml version=\"1.0\" encoding=\"utf-16\"?><r/>",
                             "<?xml version='1.0' encoding='UTF-16LE' standalone='yes'?><r/>",
                             "<?xml version='1.0' encoding='utf-8'?><r/>", "<r/>"}) {
        auto document = xml::parse(std::string_view(text), decoded);
        ASSERT_TRUE(document) << text << ": " << document.error().message;
        EXPECT_EQ(document->root().local_name(), "r");
    }
    // Text read as it is must be what it declares.
    EXPECT_EQ(error_of("<?xml version=\"1.0\" encoding=\"utf-16\"?><r/>"),
              "unsupported encoding \"utf-16\"; expected UTF-8 at line 1, column 31");
    // The declaration is still checked.
    auto bad = xml::parse(std::string_view("<?xml version='1.0' encoding=utf-16?><r/>"), decoded);
    // The encoding value is unquoted, so the declaration's syntax fails even in decoded mode.
    // "<?xml " (6 characters), "version='1.0' " (14) and "encoding=" (9) put the 'u' at column 30.
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "expected a quoted value, found 'u' at line 1, column 30");
}

// Many attributes and declarations in one tag (up to the most a tag may
// hold): duplicates are found however far apart they stand, and nothing
// else is taken for one.
TEST(XmlReader, FindsDuplicatesAmongManyAttributes) {
    // Each round adds one declaration and two attributes (p{i}:a and a{i}), giving 4999
    // declarations and 9998 attributes. Declarations are kept apart from attributes, and 9998
    // stays below the per-tag limit that LimitsAttributesAndDeclarationsPerTag checks.
    std::string tag = "<r";
    for (int i = 0; i < 4999; ++i) tag += fmt::format(" xmlns:p{0}='urn:{0}' p{0}:a='{0}' a{0}='{0}'", i);
    const std::string text = tag + "/>";
    auto document = xml::parse(text);
    ASSERT_TRUE(document) << document.error().message;
    const xml::Element root = document->root();
    ASSERT_EQ(root.attributes().size(), 9998u);
    ASSERT_EQ(root.declarations().size(), 4999u);
    // Attributes keep tag order, so the last round's p4998:a is at index 9996 (in namespace
    // urn:4998) and a4998 is at 9997 with value "4998".
    EXPECT_EQ(root.attributes()[9996].namespace_uri, "urn:4998");
    EXPECT_EQ(root.attributes()[9997].value, "4998");
    // The appended " a17='x'" repeats the 17th round's name. Its space is at zero-based offset
    // tag.size() and its name at tag.size() + 1, which is column tag.size() + 2.
    EXPECT_EQ(error_of(tag + " a17='x'/>"),
              fmt::format("duplicate attribute a17 at line 1, column {}", tag.size() + 2));
    // q is declared with urn:17, the same URI as p17, so q:a clashes with p17:a even though the
    // qualified names differ. " xmlns:q='urn:17'" is 17 characters and a space follows it, so q:a
    // begins at column tag.size() + 19.
    EXPECT_EQ(error_of(tag + " xmlns:q='urn:17' q:a='x'/>"),
              fmt::format("attributes p17:a and q:a have the same namespace and local name at line 1, column {}",
                          tag.size() + 19));
}

TEST(XmlReader, LimitsAttributesAndDeclarationsPerTag) {
    // fmt::runtime is needed because the format string is only known at run time.
    auto tag = [](std::string_view format, std::size_t count) {
        std::string s = "<r";
        for (std::size_t i = 0; i < count; ++i) s += fmt::format(fmt::runtime(format), i);
        return s + "/>";
    };
    // Exactly 10000 attributes, or exactly 10000 declarations, in one tag still parse.
    for (const char* format : {" a{}='1'", " xmlns:p{0}='urn:{0}'"}) {
        const std::string text = tag(format, 10000);
        auto most = xml::parse(text);
        ASSERT_TRUE(most) << most.error().message;
    }
    // The error points at the name of the 10001st attribute. " a10000='1'" is 11 characters and
    // "/>" follows it, so the name starts at column size - 11. For declarations the last item "
    // xmlns:p10000='urn:10000'" is 25 characters, which gives size - 25.
    const std::string attributes = tag(" a{}='1'", 10001);
    EXPECT_EQ(error_of(attributes), fmt::format("more than 10000 attributes in the start tag <r> at line 1, column {}",
                                                attributes.size() - 11));  // the name of the last one
    const std::string declarations = tag(" xmlns:p{0}='urn:{0}'", 10001);
    EXPECT_EQ(error_of(declarations),
              fmt::format("more than 10000 namespace declarations in the start tag <r> at line 1, column {}",
                          declarations.size() - 25));  // the name of the last one
    // Each kind counts on its own.
    const std::string both_text = tag(" xmlns:p{0}='urn:{0}' p{0}:a='1'", 10000);
    auto both = xml::parse(both_text);
    ASSERT_TRUE(both) << both.error().message;
    EXPECT_EQ(both->root().attributes().size(), 10000u);
}

// ---- names chosen to collide ----

// FNV-1a (64 bits): an unkeyed hash a reader might index its tables with.
std::uint64_t fnv1a(std::string_view s, std::uint64_t h = 0xCBF29CE484222325ull) {
    // Starting from a given state continues a hash, so fnv1a(b, fnv1a(a)) equals fnv1a(a + b).
    // colliding_names relies on this to extend names block by block.
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return h;
}

// 2^stages distinct names whose FNV-1a hashes agree in their low `bits`
// bits, so that a table indexed by those bits puts all of them in one run.
// The low bits of FNV-1a depend only on the low bits before each byte, so
// two three-letter blocks that lead to the same low bits from where the
// names agree keep them agreeing; each stage finds such a pair and doubles
// the names.
std::vector<std::string> colliding_names(int stages, int bits) {
    // With bits = 16 the mask is 0xFFFF.
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::vector<std::string> names{"n"};
    std::uint64_t state = fnv1a("n");
    for (int stage = 0; stage < stages; ++stage) {
        std::map<std::uint64_t, std::string> seen;
        std::string first, second;
        // Index i is read as three base-52 digits, one per letter, and the search stops at the
        // first two blocks whose hash, continued from the current state, agree under the mask.
        // There are 52^3 = 140608 blocks, more than the 2^17 = 131072 possible masked values, so
        // for bits up to 17 a pair always exists. EXPECT_FALSE below checks this.
        for (std::size_t i = 0; second.empty() && i < letters.size() * letters.size() * letters.size(); ++i) {
            const std::string block{letters[i % letters.size()], letters[i / letters.size() % letters.size()],
                                    letters[i / letters.size() / letters.size()]};
            const auto [it, fresh] = seen.emplace(fnv1a(block, state) & mask, block);
            if (!fresh) {
                first = it->second;
                second = block;
            }
        }
        EXPECT_FALSE(second.empty());
        std::vector<std::string> doubled;
        for (const std::string& n : names) {
            doubled.push_back(n + first);
            doubled.push_back(n + second);
        }
        names = std::move(doubled);
        // Only first advances the state. Names ending in second have a different full state but
        // the same low bits. Since later low bits depend only on earlier low bits, those names
        // keep agreeing through every later stage.
        state = fnv1a(first, state);
    }
    // Checks every name of the final set, 2^stages of them, against the first.
    for (const std::string& n : names) EXPECT_EQ(fnv1a(n) & mask, fnv1a(names[0]) & mask);
    return names;
}

// A failed parse is recorded as a test failure and counts 0 probes, so the bound checks that
// follow do not add a second misleading failure.
std::uint64_t probes_of(const std::string& text) {
    auto document = xml::parse(text);
    EXPECT_TRUE(document) << document.error().message;
    return document ? document->hash_probes() : 0;
}

// The reader's prefix table and duplicate finder use a hash keyed anew for
// each parse, and a prefix leaves the table when the last element that binds
// it closes: names prepared to collide cost no more lookups than others.
// Counts the table slots and keys looked at, not time.
TEST(XmlReader, NamesChosenToCollideCostLinearWork) {
    // 12 stages give 2^12 = 4096 prefixes whose FNV-1a hashes share their low 16 bits. The budget
    // in each check below is 16 probes per name.
    const std::vector<std::string> prefixes = colliding_names(12, 16);
    const std::size_t n = prefixes.size();
    ASSERT_EQ(n, 4096u);

    // Siblings that each declare a prefix of their own.
    std::string siblings = "<r>";
    // Each sibling declares and uses its own prefix, and the prefix leaves scope when the sibling
    // closes, so the prefixes never stand in the table together.
    for (const std::string& p : prefixes) siblings += fmt::format("<{0}:e xmlns:{0}='u'/>", p);
    siblings += "</r>";
    EXPECT_LE(probes_of(siblings), 16 * n);

    // Prefixes all in force at once: 16 on each of 256 nested elements, each
    // element named with one of them.
    std::string nested;
    // Level L declares prefixes 16L to 16L + 15 and names its element with the first of these.
    // Over 256 levels that is all 4096 prefixes, every one still in force at the innermost
    // element.
    for (std::size_t level = 0; level < 256; ++level) {
        nested += fmt::format("<{}:e", prefixes[level * 16]);
        for (std::size_t i = level * 16; i < level * 16 + 16; ++i) nested += fmt::format(" xmlns:{}='u{}'", prefixes[i], i);
        nested += ">";
    }
    // Closes the levels innermost first, with the prefix each start tag used.
    for (std::size_t level = 256; level-- > 0;) nested += fmt::format("</{}:e>", prefixes[level * 16]);
    EXPECT_LE(probes_of(nested), 16 * n);

    // Attribute names of one tag, and their FNV-1a folded to 32 bits as a
    // duplicate finder might keep it, agreeing in the low 12 bits.
    std::vector<std::string> names;
    std::string name = "a";
    // Each name is "a" followed by the hex digits of i, least significant first: i = 0 gives "a"
    // and i = 0x1F gives "af1". A name is kept when the two 32-bit halves of its hash, taken with
    // a different starting state, XOR to zero in the low 12 bits. The loop runs until 2000 such
    // names are found.
    for (std::uint32_t i = 0; names.size() < 2000; ++i) {
        name.resize(1);
        for (std::uint32_t v = i; v != 0; v >>= 4) name += "0123456789abcdef"[v & 15];
        const std::uint64_t h = fnv1a(name, 0xCBF29CE484222325ull * 31 + 1);
        if (((h ^ (h >> 32)) & 0xFFF) == 0) names.push_back(name);
    }
    std::string tag = "<r";
    for (const std::string& name : names) tag += fmt::format(" {}='1'", name);
    tag += "/>";
    EXPECT_LE(probes_of(tag), 16 * names.size());

    // Ordinary names, for comparison, cost the same order of work.
    std::string plain = "<r>";
    // The same sibling shape as the first case, with ordinary prefixes p0 to p4095, under the same
    // bound.
    for (std::size_t i = 0; i < n; ++i) plain += fmt::format("<p{0}:e xmlns:p{0}='u'/>", i);
    plain += "</r>";
    EXPECT_LE(probes_of(plain), 16 * n);
}

// Values that needed decoding live in the document's own storage: long
// ones, and many that fill several blocks, stay intact.
TEST(XmlReader, KeepsDecodedTextsIntact) {
    // The long value is "a<b" 40000 times, 120000 characters, written with &lt; throughout, so all
    // of it must be decoded.
    std::string long_value;
    std::string written;
    for (int i = 0; i < 40000; ++i) {
        long_value += "a<b";
        written += "a&lt;b";
    }
    std::string text = "<r v='" + written + "'>";
    // Every child has both an attribute value and a text that hold a reference, so 40000 more
    // decoded strings are stored alongside the long one.
    for (int i = 0; i < 20000; ++i) text += fmt::format("<e v='{0}&amp;{0}'>{0}&lt;</e>", i);
    text += "</r>";
    auto parsed = xml::parse(text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    // Moving the document keeps every view and handle valid.
    const xml::Element root = parsed->root();
    // Moving out of an rvalue result gives the Document itself, so parsed no longer owns the
    // storage that the views point into.
    xml::Document document = std::move(parsed).value();
    EXPECT_EQ(root.attributes()[0].value, long_value);
    int i = 0;
    for (const xml::Node child : document.root().children()) {
        const xml::Element e = child.element();
        // ASSERT stops at the first damaged child, so a corruption reports once rather than
        // thousands of times.
        ASSERT_EQ(e.attributes()[0].value, fmt::format("{0}&{0}", i));
        ASSERT_EQ((*e.children().begin()).text(), fmt::format("{}<", i));
        ++i;
    }
    // Confirms that all 20000 children were visited and that the root holds no other nodes.
    EXPECT_EQ(i, 20000);
}

}  // namespace
