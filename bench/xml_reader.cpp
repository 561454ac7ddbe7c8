// Reading a 1 MB XAML document: our XML reader beside Windows' XmlLite on the
// same text, and a plain byte scan of it as the floor. Then a few hostile
// shapes, to show that the reader stays linear and refuses them quickly.
// The goals (medians): our reader within 10 times the byte scan, and
// no slower than XmlLite where the system has it.
#include <objidl.h>
#include <shlwapi.h>

#include <fmt/format.h>

#include <string>

#include "bench.h"
#include "xaml/markup/xml_reader.h"

// XmlLite, declared from its public documentation (MinGW has no import
// library for xmllite.dll). Not in an anonymous namespace: there the
// compiler would see that nothing in this file implements IXmlReader and
// take every call through it for unreachable.
namespace xmllite {

// The numbers must match the ones the library writes through Read, because the type is filled in
// directly by the DLL. Only Element, Text, CDATA and Whitespace are acted on below; every other
// kind is only counted.
enum XmlNodeType {
    XmlNodeType_None = 0,
    XmlNodeType_Element = 1,
    XmlNodeType_Attribute = 2,
    XmlNodeType_Text = 3,
    XmlNodeType_CDATA = 4,
    XmlNodeType_ProcessingInstruction = 7,
    XmlNodeType_Comment = 8,
    XmlNodeType_DocumentType = 10,
    XmlNodeType_Whitespace = 13,
    XmlNodeType_EndElement = 15,
    XmlNodeType_XmlDeclaration = 17,
};

// Property number and value for SetProperty. They are set before SetInput, so the reader refuses
// DTDs for the whole read.
constexpr UINT XmlReaderProperty_DtdProcessing = 5;
constexpr LONG_PTR DtdProcessing_Prohibit = 0;

// {7279FC81-709D-4095-B63D-69FE4B0D9030}
constexpr IID IID_IXmlReader = {0x7279FC81, 0x709D, 0x4095, {0xB6, 0x3D, 0x69, 0xFE, 0x4B, 0x0D, 0x90, 0x30}};

// The DLL is called by slot position, so these methods must stay in this order after IUnknown's
// three. A reordered or dropped entry would call a different method. Most of them are unused here,
// but each one holds the slots after it in place.
struct IXmlReader : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetInput(IUnknown* input) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperty(UINT property, LONG_PTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProperty(UINT property, LONG_PTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Read(XmlNodeType* node_type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNodeType(XmlNodeType* node_type) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveToFirstAttribute() = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveToNextAttribute() = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveToAttributeByName(LPCWSTR local_name, LPCWSTR namespace_uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveToElement() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetQualifiedName(LPCWSTR* name, UINT* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNamespaceUri(LPCWSTR* uri, UINT* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLocalName(LPCWSTR* name, UINT* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrefix(LPCWSTR* prefix, UINT* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetValue(LPCWSTR* value, UINT* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReadValueChunk(WCHAR* buffer, UINT size, UINT* read) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBaseUri(LPCWSTR* uri, UINT* length) = 0;
    virtual BOOL STDMETHODCALLTYPE IsDefault() = 0;
    virtual BOOL STDMETHODCALLTYPE IsEmptyElement() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLineNumber(UINT* line) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLinePosition(UINT* position) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDepth(UINT* depth) = 0;
    virtual BOOL STDMETHODCALLTYPE IsEOF() = 0;
};

using CreateXmlReaderFn = HRESULT(WINAPI*)(REFIID riid, void** reader, IMalloc* malloc);

}  // namespace xmllite

namespace {

using namespace xmllite;

// Holds one COM reference and releases it on destruction. Copying is deleted so that a reference
// is released once only. Callers fill p through its address.
template <class T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

// Reads the whole document with XmlLite, touching every name, value and
// attribute; gives the number of nodes, or -1 on an error.
long long read_with_xmllite(CreateXmlReaderFn create, const std::string& text) {
    // The stream is made inside each call, so its creation is counted in every timed XmlLite read,
    // just as xml::parse is counted in ours.
    ComPtr<IStream> stream;
    stream.p = SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()), static_cast<UINT>(text.size()));
    // A result of -1 means failure. Callers print it as the node count, so a failure shows up as
    // -1 nodes.
    if (!stream.p) return -1;
    ComPtr<IXmlReader> reader;
    // If create fails, p stays null and the destructor releases nothing.
    if (FAILED(create(IID_IXmlReader, reinterpret_cast<void**>(&reader.p), nullptr))) return -1;
    // The result of this call is not checked. Only SetInput's failure ends the read early.
    reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
    if (FAILED(reader->SetInput(stream.p))) return -1;
    long long nodes = 0;
    std::size_t characters = 0;
    XmlNodeType type;
    LPCWSTR s;
    UINT n;
    HRESULT hr;
    // Read gives S_OK once per node, and the loop stops on any other result. The FAILED test after
    // the loop tells a normal end from an error in the document.
    while ((hr = reader->Read(&type)) == S_OK) {
        ++nodes;
        switch (type) {
            case XmlNodeType_Element:
                // Each Get call gives back a pointer and a length. Only the lengths are summed, so
                // every name and value is reached without being copied into this program's
                // strings.
                reader->GetNamespaceUri(&s, &n);
                characters += n;
                reader->GetLocalName(&s, &n);
                characters += n;
                // The reader is moved onto each attribute in turn. MoveToElement puts it back on
                // the element so that the next Read carries on from there.
                for (HRESULT a = reader->MoveToFirstAttribute(); a == S_OK; a = reader->MoveToNextAttribute()) {
                    reader->GetNamespaceUri(&s, &n);
                    characters += n;
                    reader->GetLocalName(&s, &n);
                    characters += n;
                    reader->GetValue(&s, &n);
                    characters += n;
                }
                reader->MoveToElement();
                break;
            case XmlNodeType_Text:
            case XmlNodeType_CDATA:
            case XmlNodeType_Whitespace:
                reader->GetValue(&s, &n);
                characters += n;
                break;
            // End elements, comments, processing instructions and declarations are counted here as
            // well. The tree walk has no end-element node, so the two readers' node counts can
            // differ.
            default:
                break;
        }
    }
    if (FAILED(hr)) return -1;
    bench::keep(characters);
    return nodes;
}

// Our reader, walking the tree it gives the same way.
long long read_with_ours(const std::string& text) {
    // The whole tree is built before the walk starts. A parse error gives -1, as in the XmlLite
    // path.
    auto document = xml::parse(text);
    if (!document) return -1;
    long long nodes = 0;
    std::size_t characters = 0;
    // The walk is depth-first with an explicit stack, so a deep document does not deepen the call
    // stack. Children are pushed in order and popped in reverse, which does not change the totals.
    std::vector<xml::Element> stack{document->root()};
    while (!stack.empty()) {
        const xml::Element e = stack.back();
        stack.pop_back();
        ++nodes;
        // These are the same lengths that the XmlLite path sums: each element's and attribute's
        // namespace URI and local name, plus the attribute values.
        characters += e.namespace_uri().size() + e.local_name().size();
        for (const xml::Attribute& a : e.attributes())
            characters += a.namespace_uri.size() + a.local_name().size() + a.value.size();
        for (const xml::Node child : e.children()) {
            if (child.is_element()) {
                stack.push_back(child.element());
            } else {
                // Each non-element child counts as one node and adds its text length. Elements are
                // counted only when they are popped.
                ++nodes;
                characters += child.text().size();
            }
        }
    }
    bench::keep(characters);
    return nodes;
}

// The physical floor: every byte looked at once.
std::size_t scan_bytes(const std::string& text) {
    // The loop counts '<' so that its result depends on every byte and is used afterwards. For
    // example, "<a><b/></a>" gives 3.
    std::size_t angles = 0;
    for (const char c : text) angles += c == '<';
    return angles;
}

// A theme-like document of about `size` bytes: styles with setters and
// templates, layout panels, markup extensions, text, comments and a few
// references.
std::string make_document(std::size_t size) {
    // The root declares the default, x, mc and d namespaces, and mc:Ignorable names d. This puts
    // every d:DesignWidth in the styles in a declared namespace.
    std::string out =
        "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\"\n"
        "                    xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\"\n"
        "                    xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"\n"
        "                    xmlns:d=\"http://schemas.microsoft.com/expression/blend/2008\"\n"
        "                    mc:Ignorable=\"d\">\n";
    // The length is checked before each block is added, so the result passes size by less than one
    // block plus the closing tag.
    for (int i = 0; out.size() < size; ++i) {
        // {0} is i, {{ and }} write literal braces for the markup extensions, {1:06X} writes six
        // hex digits, and {2} is i % 7. For example, i = 8 gives Margin "2,1,2,1". The entity and
        // character references make the reader decode escapes on every block.
        out += fmt::format(
            "  <!-- Style number {0} -->\n"
            "  <Style x:Key=\"TaskButton{0}\" TargetType=\"{{x:Type Button}}\">\n"
            "    <Setter Property=\"Background\" Value=\"#FF{1:06X}\"/>\n"
            "    <Setter Property=\"Margin\" Value=\"2,{2},2,{2}\"/>\n"
            "    <Setter Property=\"ToolTip\" Value=\"Open &amp; switch &#8594; window {0}\"/>\n"
            "    <Setter Property=\"Template\">\n"
            "      <Setter.Value>\n"
            "        <ControlTemplate TargetType=\"{{x:Type Button}}\">\n"
            "          <Grid x:Name=\"Root{0}\" d:DesignWidth=\"120\">\n"
            "            <Grid.ColumnDefinitions>\n"
            "              <ColumnDefinition Width=\"Auto\"/>\n"
            "              <ColumnDefinition Width=\"*\"/>\n"
            "            </Grid.ColumnDefinitions>\n"
            "            <Border CornerRadius=\"3\" BorderThickness=\"1\"\n"
            "                    Background=\"{{TemplateBinding Background}}\"/>\n"
            "            <Image Grid.Column=\"0\" Width=\"16\" Height=\"16\"\n"
            "                   Source=\"{{Binding Icon, Mode=OneWay}}\"/>\n"
            "            <TextBlock Grid.Column=\"1\" Margin=\"4,0\" VerticalAlignment=\"Center\">\n"
            "              Window title {0} &lt;&gt;</TextBlock>\n"
            "          </Grid>\n"
            "        </ControlTemplate>\n"
            "      </Setter.Value>\n"
            "    </Setter>\n"
            "  </Style>\n",
            i, (i * 2654435761u) & 0xFFFFFF, i % 7);
    }
    // The closing tag balances the root opened above, so the document is well-formed.
    out += "</ResourceDictionary>\n";
    return out;
}

// The text is parsed once untimed, to print "read" or the reader's error message. It is then timed
// with its byte count, so the speed of refusal is reported per byte.
void hostile(const char* name, const std::string& text) {
    const double bytes = static_cast<double>(text.size());
    auto result = xml::parse(text);
    std::printf("  %s: %s\n", name, result ? "read" : result.error().message.c_str());
    bench::run(fmt::format("  {} ({:.1f} MB)", name, bytes / 1e6), [&] { bench::keep(xml::parse(text)); }, bytes);
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    // Reserving once makes the building of each multi-megabyte input a single allocation.
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

int main() {
    // The target is 1 << 20 = 1,048,576 bytes. make_document stops a little past it.
    const std::string text = make_document(1 << 20);
    const double bytes = static_cast<double>(text.size());
    // The first read takes fresh memory from the system; later ones reuse
    // the blocks of the documents before them.
    const double start = bench::now_seconds();
    // This untimed read supplies the node count printed below. Its time is shown apart from the
    // timed runs.
    const long long nodes = read_with_ours(text);
    const double first = bench::now_seconds() - start;
    std::printf("document: %zu bytes, %lld nodes by our reader; first read %.1f ms (%.1f MB/s)\n", text.size(),
                nodes, first * 1e3, bytes / first / 1e6);

    // The floor figure is handed to the later runs, and to the goal, as the baseline.
    const bench::Figure floor = bench::run("byte scan (floor)", [&] { bench::keep(scan_bytes(text)); }, bytes);
    const bench::Figure ours =
        bench::run("xml::parse and tree walk", [&] { bench::keep(read_with_ours(text)); }, floor, bytes);
    bench::Goals goals("xml_reader");
    goals.ratio_at_most("our reader of 1 MB, to a byte scan", ours, floor, 10);

    // LOAD_LIBRARY_SEARCH_SYSTEM32 looks only in the system directory, so a DLL of the same name
    // beside the program is not picked up.
    HMODULE xmllite = LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    auto create = xmllite ? reinterpret_cast<CreateXmlReaderFn>(GetProcAddress(xmllite, "CreateXmlReader")) : nullptr;
    // If the DLL or its export is missing, the XmlLite comparison and its goal are both skipped.
    // Only the byte-scan goal then applies.
    if (!create) {
        std::printf("XmlLite: not available\n");
    } else {
        // The stream and the reader are COM objects, so the thread enters an apartment before the
        // first read.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        std::printf("XmlLite: %lld nodes\n", read_with_xmllite(create, text));
        const bench::Figure theirs =
            bench::run("XmlLite read of every node", [&] { bench::keep(read_with_xmllite(create, text)); }, floor, bytes);
        // A ratio above 1 means our reader took less time than XmlLite.
        std::printf("ours / XmlLite speed: %.1fx by the minimum, %.1fx by the median\n",
                    theirs.min_seconds / ours.min_seconds, theirs.median_seconds / ours.median_seconds);
        // A limit of 1.0 requires our figure to be no slower than XmlLite's.
        goals.ratio_at_most("our reader, to XmlLite's", ours, theirs, 1.0);
    }

    std::printf("hostile input (each must end with an error, in time linear in its size):\n");
    // This is 1,048,576 opening tags, about 3.1 MB, none of them closed. It tests how the reader
    // handles depth, not width.
    hostile("nested 1M levels", repeat("<a>", 1 << 20));
    // This puts 100,000 attributes on one tag, ten times the per-tag count named in the label.
    hostile("100k attributes (a tag holds 10k)", [] {
        std::string s = "<a ";
        for (int i = 0; i < 100000; ++i) s += fmt::format("a{}=\"\" ", i);
        return s + "/>";
    }());
    // The names a0 to a9998 are all distinct, and then a0 comes again. The duplicate shows up only
    // at the 10,000th attribute, so a check that compared each attribute against all earlier ones
    // would cost quadratic time here.
    hostile("10k attributes, the first one repeated last", [] {
        std::string s = "<a ";
        for (int i = 0; i < 9999; ++i) s += fmt::format("a{}=\"\" ", i);
        return s + "a0=\"\"/>";
    }());
    // The root declares 10,000 prefixes, and 100,000 elements then use p0. The final q:e uses the
    // undeclared prefix q, which is where the error must come. Resolving each element must not
    // grow with the number of declarations in scope.
    hostile("10k namespace declarations, 100k elements", [] {
        std::string s = "<r";
        for (int i = 0; i < 10000; ++i) s += fmt::format(" xmlns:p{}=\"u\"", i);
        s += ">";
        for (int i = 0; i < 100000; ++i) s += "<p0:e/>";
        return s + "<q:e/></r>";
    }());
    // Each element declares and then drops its own prefix, so a scope is opened and closed 100,000
    // times before the undeclared q.
    hostile("100k elements declaring a prefix each", [] {
        std::string s = "<r>";
        for (int i = 0; i < 100000; ++i) s += fmt::format("<p{0}:e xmlns:p{0}=\"u\"/>", i);
        return s + "<q:e/></r>";
    }());
    // This is 2^19 repeats of "- ", 1 MB that never forms the comment's end, and the input stops
    // inside the comment.
    hostile("unterminated 1 MB comment", "<a><!--" + repeat("- ", 1 << 19));
    // This is 262,144 entity references, 1,310,720 bytes, in a value that is never closed. Every
    // reference must still be decoded in a single pass.
    hostile("unterminated 1 MB attribute value", "<a b=\"" + repeat("&amp;", 1 << 18));
    // This is 1 MB of ']' that never meets a '>', and the text ends without the closing tag. A
    // search for the three-character sequence must not rescan the run of brackets.
    hostile("1 MB of ']' in text, then the end", "<a>" + repeat("]]", 1 << 19));
    return goals.exit_code();
}
