#pragma once
// A namespace-aware XML 1.0 reader for the XAML engine. It reads a whole
// UTF-8 text into an immutable tree of elements and text nodes in one pass:
// namespaces resolved, attribute values normalised, references resolved,
// line endings normalised, every node with its line and column. Comments,
// processing instructions and the XML declaration are checked and passed
// over; a document type declaration is refused. Any error of the XML ends
// the parse with a text that says what went wrong and where.
//
// The document refers to the text it was read from: names and values that
// needed no decoding are views into that text, the rest views into the
// document's own storage. Keep the text alive and unchanged as long as the
// document is used. Views and handles stay valid while the document lives,
// also when it is moved.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace xml {

// Elements may nest this deep (the root element is level 1).
inline constexpr std::uint32_t max_depth = 256;
// A start tag may hold this many attributes, and besides them this many
// namespace declarations.
inline constexpr std::size_t max_attributes = 10000;
inline constexpr std::size_t max_declarations = 10000;

inline constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view xmlns_namespace = "http://www.w3.org/2000/xmlns/";

// A place in the text: line and column counted from 1. Columns count
// characters (not bytes); CR, LF and CR LF each end a line. A leading
// byte-order mark is not counted.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    bool operator==(const Position&) const = default;
};

// An attribute other than a namespace declaration.
struct Attribute {
    std::string_view qualified_name;  // as written: "x:Key", "Width"
    std::string_view namespace_uri;   // empty when the name has no prefix
    std::string_view value;           // normalised, references resolved
    Position position;                // of the attribute's name
    std::uint32_t local_start = 0;    // where the local name begins in qualified_name

    std::string_view prefix() const {
        return local_start ? qualified_name.substr(0, local_start - 1) : std::string_view{};
    }
    std::string_view local_name() const { return qualified_name.substr(local_start); }
};

// A namespace declaration: xmlns="uri" (empty prefix) or xmlns:p="uri".
// xmlns="" (an empty uri) takes the default namespace away.
struct NamespaceDeclaration {
    std::string_view prefix;
    std::string_view uri;

    bool operator==(const NamespaceDeclaration&) const = default;
};

enum class NodeKind : std::uint8_t { element, text };

namespace detail {

inline constexpr std::uint32_t none = 0xFFFFFFFF;

struct NodeData {
    std::string_view value;  // element: qualified name; text: the characters
    std::string_view uri;    // element: namespace URI (empty: none)
    const Attribute* attributes = nullptr;
    const NamespaceDeclaration* declarations = nullptr;
    Position position;  // element: its '<'; text: its first character
    std::uint32_t parent = none;
    std::uint32_t next_sibling = none;
    std::uint32_t first_child = none;
    std::uint32_t attribute_count = 0;
    std::uint32_t declaration_count = 0;
    std::uint32_t local_start = 0;  // element: where the local name begins in value
    NodeKind kind = NodeKind::element;
    bool cdata = false;
};

// Memory for the tree comes in blocks of 64 KB (larger only for one run of
// records that needs more). Blocks of a document that is destroyed go back
// to a small process-wide pool for the next parse: freshly committed pages
// cost far more than the parse itself.
inline constexpr std::size_t block_bytes = 64 * 1024;

struct Block {
    void* memory;
    std::size_t bytes;
};

class Blocks {
public:
    Blocks() = default;
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    ~Blocks();

    // At least `bytes` bytes, aligned for any record.
    void* add(std::size_t bytes);

private:
    std::vector<Block> blocks_;
};

// Records of a trivially destructible type, in runs that never move.
template <class T>
class Records {
public:
    // Room for n default-constructed records side by side.
    T* allocate(Blocks& blocks, std::size_t n) {
        if (left_ < n) {
            const std::size_t bytes = std::max(block_bytes, n * sizeof(T));
            next_ = static_cast<T*>(blocks.add(bytes));
            left_ = bytes / sizeof(T);
        }
        T* out = next_;
        for (std::size_t i = 0; i < n; ++i) new (out + i) T();
        next_ += n;
        left_ -= n;
        return out;
    }

private:
    T* next_ = nullptr;
    std::size_t left_ = 0;
};

// Nodes by index, in blocks of the same number of nodes.
class Nodes {
public:
    static constexpr std::uint32_t shift = 9;
    static constexpr std::uint32_t per_block = 1u << shift;
    static_assert(per_block * sizeof(NodeData) <= block_bytes);

    const NodeData& operator[](std::uint32_t i) const { return table_[i >> shift][i & (per_block - 1)]; }
    NodeData& operator[](std::uint32_t i) { return table_[i >> shift][i & (per_block - 1)]; }
    std::uint32_t size() const { return size_; }

    std::uint32_t push(Blocks& blocks, const NodeData& node) {
        if ((size_ & (per_block - 1)) == 0) table_.push_back(static_cast<NodeData*>(blocks.add(block_bytes)));
        new (&table_.back()[size_ & (per_block - 1)]) NodeData(node);
        return size_++;
    }

private:
    std::vector<NodeData*> table_;
    std::uint32_t size_ = 0;
};

struct Storage {
    Blocks blocks;  // declared first: destroyed last
    Nodes nodes;    // in document order; nodes[0] is the root element
    std::uint64_t hash_probes = 0;
};

}  // namespace detail

class Element;

// A child of an element: an element or a text node. Text is character data
// (references resolved, line ends as LF) or one CDATA section; text on both
// sides of a comment, processing instruction or CDATA section forms
// separate nodes.
class Node {
public:
    NodeKind kind() const { return data().kind; }
    bool is_element() const { return kind() == NodeKind::element; }
    bool is_text() const { return kind() == NodeKind::text; }
    // True for the text of a CDATA section.
    bool is_cdata() const { return data().cdata; }
    // The characters of a text node (empty for an element).
    std::string_view text() const { return is_text() ? data().value : std::string_view{}; }
    Position position() const { return data().position; }
    std::uint32_t line() const { return data().position.line; }
    // Only for an element node.
    Element element() const;

protected:
    Node(const detail::Storage* storage, std::uint32_t index) : storage_(storage), index_(index) {}
    const detail::NodeData& data() const { return storage_->nodes[index_]; }

    const detail::Storage* storage_;
    std::uint32_t index_;

    friend class Children;
};

// The children of an element in document order.
class Children {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Node;

        iterator() = default;
        Node operator*() const { return Node(storage_, index_); }
        iterator& operator++() {
            index_ = storage_->nodes[index_].next_sibling;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& other) const { return index_ == other.index_; }

    private:
        friend class Children;
        iterator(const detail::Storage* storage, std::uint32_t index) : storage_(storage), index_(index) {}
        const detail::Storage* storage_ = nullptr;
        std::uint32_t index_ = detail::none;
    };

    iterator begin() const { return iterator(storage_, first_); }
    iterator end() const { return iterator(storage_, detail::none); }
    bool empty() const { return first_ == detail::none; }

private:
    friend class Element;
    Children(const detail::Storage* storage, std::uint32_t first) : storage_(storage), first_(first) {}
    const detail::Storage* storage_;
    std::uint32_t first_;
};

class Element : public Node {
public:
    std::string_view qualified_name() const { return data().value; }
    std::string_view prefix() const {
        const auto start = data().local_start;
        return start ? data().value.substr(0, start - 1) : std::string_view{};
    }
    std::string_view local_name() const { return data().value.substr(data().local_start); }
    // Empty when the element is in no namespace.
    std::string_view namespace_uri() const { return data().uri; }

    // Attributes in document order, namespace declarations left out.
    std::span<const Attribute> attributes() const { return {data().attributes, data().attribute_count}; }
    // The first attribute with this namespace URI (empty: none) and local name.
    const Attribute* find_attribute(std::string_view namespace_uri, std::string_view local_name) const;

    // The namespace declarations written on this element, in document order.
    std::span<const NamespaceDeclaration> declarations() const {
        return {data().declarations, data().declaration_count};
    }
    // Every declaration in force here, one per prefix (the innermost),
    // outermost first. The predeclared xml prefix is not listed.
    std::vector<NamespaceDeclaration> namespaces_in_scope() const;
    // The URI a prefix (empty: the default namespace) stands for here; none
    // when it is not declared. "xml" always resolves.
    std::optional<std::string_view> lookup_namespace(std::string_view prefix) const;

    Children children() const { return Children(storage_, data().first_child); }
    std::optional<Element> parent() const;

private:
    friend class Node;
    friend class Document;
    Element(const detail::Storage* storage, std::uint32_t index) : Node(storage, index) {}
};

inline Element Node::element() const { return Element(storage_, index_); }

class Document {
public:
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;

    Element root() const { return Element(storage_.get(), 0); }
    // Elements and text nodes in the tree.
    std::size_t node_count() const { return storage_->nodes.size(); }
    // The work the parse spent on looking up namespace prefixes and finding
    // repeated attributes: table slots and keys looked at. Names chosen to
    // collide must not make it grow faster than the text.
    std::uint64_t hash_probes() const { return storage_->hash_probes; }

private:
    friend class Parser;
    explicit Document(std::unique_ptr<detail::Storage> storage) : storage_(std::move(storage)) {}
    std::unique_ptr<detail::Storage> storage_;
};

struct ParseOptions {
    // The caller decoded the text from a file's bytes (UTF-16, say): the
    // encoding that the XML declaration names describes those bytes, not
    // the text, and is not compared. Otherwise it must be UTF-8.
    bool decoded = false;
};

// Reads a whole UTF-8 document (a leading byte-order mark is skipped). The
// document refers to `text`, which must outlive it. The error text names the
// fault and ends with "at line L, column C".
tlx::Result<Document> parse(std::string_view text, ParseOptions options = {});

// A temporary string would die before the document that refers to it.
tlx::Result<Document> parse(std::string&& text, ParseOptions options = {}) = delete;

template <std::size_t N>
tlx::Result<Document> parse(const char (&literal)[N], ParseOptions options = {}) {
    return parse(std::string_view(literal, N - 1), options);
}

}  // namespace xml
