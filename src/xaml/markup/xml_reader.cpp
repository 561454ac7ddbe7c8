/*
 * Reads UTF-8 XML text in one pass into a flat node store owned by the returned Document: elements
 * with their attributes and namespace declarations, and text nodes, linked by parent, first-child
 * and next-sibling indices. The Parser moves a byte cursor through the text, and a 256-entry class
 * table lets its scanning loops stop only at bytes that need attention; nesting is tracked with an
 * explicit stack of open elements rather than by recursion. Each start tag is read whole before
 * anything is resolved; then its declarations are pushed onto a PrefixTable, and a DuplicateFinder
 * checks its declarations and attributes for repeats. Both tables hash with a keyed hash made for
 * this parse alone and count their probes into the document. The first error ends the parse, and
 * only then does Locator turn the error's byte pointer into a line and column. Storage blocks of
 * the standard size are recycled through a process-wide pool.
 */
#include "xaml/markup/xml_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "base/text.h"
#include "xaml/types/keyed_hash.h"
#include "xaml/types/lexical.h"

namespace xml {

namespace {

using detail::none;

// Byte classes. A "stop" class marks the bytes at which a scanning loop
// leaves its fast path; control characters (NUL among them) and every byte
// of a multi-byte character stop every loop.
enum : std::uint8_t {
    // Character data stops at '<' for markup, '&' for a reference, CR to fold line ends into LF,
    // and ']' to catch "]]>".
    text_stop = 1,       // '<' '&' CR ']'
    // Attribute values stop at both quote kinds, because only the opening quote ends the value,
    // and at TAB, LF and CR, which are turned into blanks.
    attribute_stop = 2,  // '<' '&' quotes TAB LF CR
    comment_stop = 4,    // '-'
    cdata_stop = 8,      // ']' CR
    pi_stop = 16,        // '?'
    name_start = 32,     // ASCII letters, '_', ':'
    name_char = 64,      // name_start, digits, '-', '.'
    space = 128,         // blank TAB LF CR
};

// Each byte gets a set of bits, so one mask tests several classes at once; for example 'a' is
// name_start and name_char, and '-' is comment_stop and name_char.
constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> c{};
    constexpr std::uint8_t all_stops = text_stop | attribute_stop | comment_stop | cdata_stop | pi_stop;
    // Control bytes and bytes 0x80 and up carry every stop bit, so each loop hands them to
    // other_character, which checks them; TAB, LF and CR are overwritten below.
    for (int b = 0; b < 0x20; ++b) c[b] = all_stops;
    for (int b = 0x80; b < 0x100; ++b) c[b] = all_stops;
    // Overwriting TAB drops its stop bits from the loop above, so text, comments, CDATA and
    // processing instructions pass it, while attribute values stop to turn it into a blank.
    c['\t'] = attribute_stop | space;
    c['\n'] = attribute_stop | space;
    // CR stops text and CDATA so that it can be folded into LF, and stops attribute values to
    // become a blank; comments and processing instructions pass it as written.
    c['\r'] = text_stop | attribute_stop | cdata_stop | space;
    c[' '] = space;
    c['<'] = text_stop | attribute_stop;
    c['&'] = text_stop | attribute_stop;
    c['"'] = attribute_stop;
    c['\''] = attribute_stop;
    c[']'] = text_stop | cdata_stop;
    c['-'] = comment_stop | name_char;
    c['?'] = pi_stop;
    for (int b = 'a'; b <= 'z'; ++b) c[b] = name_start | name_char;
    for (int b = 'A'; b <= 'Z'; ++b) c[b] = name_start | name_char;
    for (int b = '0'; b <= '9'; ++b) c[b] = name_char;
    c['_'] = name_start | name_char;
    c[':'] = name_start | name_char;
    c['.'] = name_char;
    return c;
}

constexpr std::array<std::uint8_t, 256> classes = make_classes();

// The cast to unsigned char makes bytes 0x80 and up index entries 128 to 255 instead of negative
// positions.
inline std::uint8_t class_of(char c) { return classes[static_cast<unsigned char>(c)]; }
// Only ASCII blank, TAB, LF and CR count; no multi-byte character is white space here.
inline bool is_space(char c) { return (class_of(c) & space) != 0; }

// XML 1.0 (fifth edition) NameStartChar and NameChar beyond ASCII.
bool is_name_start(char32_t c) {
    // Covers only code points above ASCII; for ASCII the callers use the class table instead, as
    // split_name and name do.
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_name_char(char32_t c) {
    return is_name_start(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// A character XML allows in a document (the Char production).
bool is_xml_char(char32_t c) {
    // Leaves out the surrogates, U+FFFE, U+FFFF and every control character other than TAB, LF and
    // CR.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// A name or value of the text in an error message: a long one shortened.
std::string shown(std::string_view text) { return xaml::lex::shortened(text); }

std::string describe_code_point(char32_t c) {
    // Printable ASCII other than the blank is shown quoted, anything else as U+ with at least four
    // hex digits; for example 'a' gives "'a'" and byte 7 gives "U+0007".
    if (c > 0x20 && c < 0x7F) return fmt::format("'{}'", static_cast<char>(c));
    return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
}

// Finds the text position of a byte pointer, moving forward through the
// text, so that positions asked for in order cost one pass in all. Asked for
// an earlier place (only for an error), it starts again from the beginning.
class Locator {
public:
    Locator(const char* begin, const char* end) : begin_(begin), end_(end), at_(begin) {}

    Position at(const char* p) {
        if (p < at_) {
            at_ = begin_;
            here_ = {1, 1};
        }
        std::uint32_t line = here_.line;
        std::uint32_t column = here_.column;
        const char* q = at_;
        while (q < p) {
            const char c = *q++;
            if (c == '\n') {
                ++line;
                column = 1;
            } else if (c == '\r') {
                // A CR counts as a line break only at the end of the text or when no LF follows;
                // in a CR LF pair the LF does the counting, so the pair breaks the line once.
                if (q == end_ || *q != '\n') {
                    ++line;
                    column = 1;
                }
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++column;
            }
        }
        // The place reached is kept, so that the next call for a later pointer carries on from
        // here.
        at_ = q;
        here_ = {line, column};
        return here_;
    }

private:
    const char* begin_;
    const char* end_;
    const char* at_;
    Position here_{1, 1};
};

// The namespace bindings in force: the declarations of the open elements,
// innermost last, with an index from each prefix to its innermost binding
// (the empty prefix, the default namespace, has a place of its own).
// Closing an element takes its bindings off and gives the index back what
// they hid; a prefix that is bound nowhere any more leaves the index, so
// many elements that each declare a prefix of their own leave nothing
// behind. The index hashes prefixes with the parse's keyed hash; `probes`
// counts the index slots looked at.
class PrefixTable {
public:
    // Bindings are kept in bindings_ in push order, and `hidden` chains each binding to the outer
    // one of the same prefix, which pop restores.
    struct Binding {
        std::string_view prefix;
        const NamespaceDeclaration* declaration;
        // Set to 0 by declare for an empty URI, which resolve then passes on as no namespace.
        std::uint64_t uri_hash;     // of the declaration's URI
        std::uint64_t prefix_hash;  // of the prefix
        std::uint32_t hidden;       // the binding this one hides, or none
    };

    // The slot count stays a power of two, so `hash & mask` gives a slot index.
    PrefixTable(const xaml::KeyedHash& hash, std::uint64_t& probes) : hash_(hash), probes_(probes), slots_(16) {}

    // The innermost binding of the prefix; null when it is not bound.
    const Binding* get(std::string_view prefix) const {
        // The empty prefix bypasses the hashed slots and uses its own chain through default_.
        if (prefix.empty()) return default_ == none ? nullptr : &bindings_[default_];
        const std::uint64_t h = hash_(prefix);
        const std::size_t mask = slots_.size() - 1;
        // Linear probing. The table is never more than half full, so a free slot always ends the
        // search.
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            ++probes_;
            const Slot& s = slots_[i];
            if (s.binding == none) return nullptr;
            if (s.hash == h && bindings_[s.binding].prefix == prefix) return &bindings_[s.binding];
        }
    }

    // `index` is the binding's place in bindings_. Pop relies on bindings being taken off in
    // exactly the reverse of the order they were pushed.
    void push(std::string_view prefix, const NamespaceDeclaration* declaration, std::uint64_t uri_hash) {
        const auto index = static_cast<std::uint32_t>(bindings_.size());
        Binding b{prefix, declaration, uri_hash, 0, none};
        if (prefix.empty()) {
            // An xmlns="" declaration still pushes a binding, with an empty URI, so it hides the
            // outer default namespace until its element closes.
            b.hidden = default_;
            default_ = index;
        } else {
            // The table grows before the insert, so no more than half the slots are ever used;
            // with 16 slots the eighth prefix fits ((7 + 1) * 2 = 16), and the ninth doubles the
            // table to 32.
            if ((used_ + 1) * 2 > slots_.size()) grow();
            b.prefix_hash = hash_(prefix);
            Slot& s = slot_of(prefix, b.prefix_hash);
            if (s.binding == none) {
                s.hash = b.prefix_hash;
                ++used_;
            } else {
                // The prefix is already bound by an outer element: the new binding records the
                // outer one, and the slot points to the new binding.
                b.hidden = s.binding;
            }
            s.binding = index;
        }
        bindings_.push_back(b);
    }

    // Takes the last binding pushed off.
    void pop() {
        // close_scope pops exactly the declaration count of each closing element, innermost
        // element first, which matches the push order.
        const Binding b = bindings_.back();
        bindings_.pop_back();
        if (b.prefix.empty()) {
            default_ = b.hidden;
            return;
        }
        Slot& s = slot_of(b.prefix, b.prefix_hash);
        // If an outer binding was hidden, it comes back; otherwise the prefix is bound nowhere and
        // its slot is freed.
        if (b.hidden != none)
            s.binding = b.hidden;
        else
            erase(static_cast<std::size_t>(&s - slots_.data()));
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t binding = none;  // none: free
    };

    // The slot that holds the prefix, else the free slot where it belongs.
    Slot& slot_of(std::string_view prefix, std::uint64_t h) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            ++probes_;
            Slot& s = slots_[i];
            if (s.binding == none || (s.hash == h && bindings_[s.binding].prefix == prefix)) return s;
        }
    }

    // Frees slot i, moving later slots of its run back so that every
    // prefix stays reachable from where its hash puts it.
    void erase(std::size_t i) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t j = (i + 1) & mask; slots_[j].binding != none; j = (j + 1) & mask) {
            ++probes_;
            const std::size_t home = slots_[j].hash & mask;
            // The entry at j may stay only if its home slot lies cyclically in (i, j]; otherwise
            // it moves into the hole at i. For example, with mask 15, i = 3 and j = 5, a home of 4
            // stays and a home of 2 moves. In the wrapped case i = 14, j = 1, an entry stays when
            // its home is above 14 or at most 1.
            const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (!stays) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        // The last hole left by the moves becomes the free slot.
        slots_[i].binding = none;
        --used_;
    }

    void grow() {
        // Every slot stores its hash, so moving an entry to the doubled table needs no hashing of
        // strings; binding indices are unchanged.
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.binding == none) continue;
            std::size_t i = s.hash & mask;
            while (slots_[i].binding != none) {
                ++probes_;
                i = (i + 1) & mask;
            }
            slots_[i] = s;
        }
    }

    const xaml::KeyedHash& hash_;
    std::uint64_t& probes_;
    std::vector<Binding> bindings_;
    std::uint32_t default_ = none;
    std::vector<Slot> slots_;  // a power of two, at most half used
    std::size_t used_ = 0;
};

// Finds a repeated key among the attributes (or the declarations) of one
// start tag. A few keys are compared with each other; more go through a
// table hashed with the parse's keyed hash, in time linear in their number.
// Emptied in constant time. `probes` counts the comparisons and the slots
// looked at.
class DuplicateFinder {
public:
    // At this size, comparing every pair of keys takes at most 28 comparisons, so the hashed table
    // is used only for larger tags.
    static constexpr std::size_t compared_up_to = 8;

    explicit DuplicateFinder(std::uint64_t& probes) : probes_(probes), slots_(32) {}

    // Starts a tag with `keys` keys to insert.
    void clear(std::size_t keys) {
        small_ = keys <= compared_up_to;
        if (small_) return;
        // A new generation marks every slot as free without touching any of them.
        ++generation_;
        used_ = 0;
    }

    // Inserts key `index` (keys 0 to index - 1 were inserted before);
    // gives an earlier equal key, or none. `same(i)` compares key i with
    // the one being inserted; `hash()` gives the hash of the one being
    // inserted and is called only when the tag has many keys.
    template <class Hash, class Same>
    std::uint32_t insert(std::uint32_t index, Hash hash, Same same) {
        // The small path compares the new key with each earlier one; `hash` is never called on it.
        if (small_) {
            for (std::uint32_t i = 0; i < index; ++i) {
                ++probes_;
                if (same(i)) return i;
            }
            return none;
        }
        // As in PrefixTable, growing first keeps the table no more than half full, so the probe
        // loop always meets a free slot.
        if ((used_ + 1) * 2 > slots_.size()) grow();
        const std::uint64_t h = hash();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            ++probes_;
            Slot& s = slots_[i];
            // A slot from an older generation counts as free, and the key is stored there.
            if (s.generation != generation_) {
                s = {h, generation_, index};
                ++used_;
                return none;
            }
            if (s.hash == h && same(s.index)) return s.index;
        }
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        // New slots hold generation 0 while generation_ starts at 1, so freshly made slots read as
        // free.
        std::uint32_t generation = 0;
        std::uint32_t index = 0;
    };

    // Only the current generation's entries move to the doubled table; entries of earlier tags are
    // dropped.
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.generation != generation_) continue;
            std::size_t i = s.hash & mask;
            while (slots_[i].generation == generation_) {
                ++probes_;
                i = (i + 1) & mask;
            }
            slots_[i] = s;
        }
    }

    std::uint64_t& probes_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::uint32_t generation_ = 1;
    bool small_ = true;
};

// One attribute of the tag being read. The name and value are views into the input or into
// storage, and `at` points to the name for error positions.
struct RawAttribute {
    std::string_view name;
    std::string_view value;
    const char* at;
};

// `last_child` lets add_node append a child in constant time, without walking the sibling list.
struct OpenElement {
    std::uint32_t node;
    std::uint32_t last_child;
};

// Matches "xmlns" and "xmlns:..." but not a name such as "xmlnsfoo", which stays an ordinary
// attribute.
bool is_declaration(std::string_view name) {
    return name.starts_with("xmlns") && (name.size() == 5 || name[5] == ':');
}

// Spare blocks of destroyed documents, for the next parse; at most 8 MB.
class BlockPool {
public:
    void* take() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) return nullptr;
        void* block = spare_.back();
        spare_.pop_back();
        return block;
    }

    bool give(void* block) {
        std::lock_guard lock(mutex_);
        // The cap is the number of standard blocks that fit in 8 MB; any block beyond it is given
        // back to the heap by the caller.
        if (spare_.size() >= max_spare) return false;
        spare_.push_back(block);
        return true;
    }

private:
    static constexpr std::size_t max_spare = 8 * 1024 * 1024 / detail::block_bytes;
    std::mutex mutex_;
    std::vector<void*> spare_;
};

// Never destroyed: a document may outlive the statics of this file.
BlockPool& pool() {
    static BlockPool* const instance = new BlockPool;
    return *instance;
}

}  // namespace

// Reads the text in one pass with a byte cursor. Looking at or past the end
// gives a NUL byte, which no loop looks for; a NUL inside the text is an
// invalid character.
class Parser {
public:
    // Members are built in declaration order: hash_ and probes_ come before prefixes_ and seen_,
    // which hold references to them.
    Parser(std::string_view text, ParseOptions options)
        : storage_(std::make_unique<detail::Storage>()),
          options_(options),
          hash_(xaml::KeyedHash::fresh()),
          p_(text.data()),
          end_(text.data() + text.size()),
          locator_(nullptr, nullptr),
          prefixes_(hash_, probes_),
          seen_(probes_) {
        // The three-byte prefix is skipped, and the locator is remade from the new start, so line
        // and column positions count from the first byte after it.
        if (text.starts_with("\xEF\xBB\xBF")) p_ += 3;
        locator_ = Locator(p_, end_);
    }

    // The error's position is worked out only here, from the pointer that fail recorded.
    tlx::Result<Document> run() {
        if (!document()) {
            const Position where = locator_.at(error_at_);
            return tlx::fail(fmt::format("{} at line {}, column {}", error_, where.line, where.column));
        }
        // The probe count goes with the document, where the hashed tables' work can be read after
        // the parse.
        storage_->hash_probes = probes_;
        return Document(std::move(storage_));
    }

private:
    // --- errors ---

    bool fail(const char* at, std::string message) {
        // Each caller returns false at once, so the message recorded last is the one that ends the
        // parse.
        error_at_ = at;
        error_ = std::move(message);
        return false;
    }

    // What stands at the cursor, for "expected ..." messages.
    std::string found() const {
        if (p_ >= end_) return "the end of the text";
        std::size_t i = 0;
        const char32_t c = tlx::decode_utf8(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), i);
        if (c == tlx::invalid_code_point) return "invalid UTF-8";
        return describe_code_point(c);
    }

    bool expected(std::string_view what) {
        if (p_ >= end_) return fail(p_, fmt::format("unexpected end of the text, expected {}", what));
        return fail(p_, fmt::format("expected {}, found {}", what, found()));
    }

    // At a byte the fast loops stopped on that is not one they handle: the
    // end of the text, a multi-byte character (checked and passed) or an
    // invalid character.
    bool other_character(std::string_view where) {
        if (p_ >= end_) return end_of_text(where);
        if (static_cast<unsigned char>(*p_) >= 0x80) return multibyte_character();
        // Only ASCII control bytes reach this line, NUL among them.
        return fail(p_, fmt::format("invalid character {}", describe_code_point(static_cast<unsigned char>(*p_))));
    }

    // Checks the multi-byte character at the cursor and moves past it.
    bool multibyte_character() {
        char32_t c;
        return decode(c) && valid(c);
    }

    bool decode(char32_t& c) {
        std::size_t i = 0;
        c = tlx::decode_utf8(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), i);
        if (c == tlx::invalid_code_point) {
            // When the bad sequence runs into the end and truncated_sequence agrees, the error is
            // an unexpected end of the text rather than invalid UTF-8.
            if (p_ + i == end_ && truncated_sequence()) return end_of_text("inside a character");
            return fail(p_, "invalid UTF-8");
        }
        p_ += i;
        return true;
    }

    // Whether the bytes from the cursor to the end begin a multi-byte
    // character that the end cuts short.
    bool truncated_sequence() const {
        const auto lead = static_cast<unsigned char>(*p_);
        // The expected length comes from the lead byte. For example, lead 0xE2 with only two bytes
        // left, the second a continuation byte, counts as cut short. Leads such as 0xC0 or 0xF5
        // give length 0 and are never counted as cut short.
        const std::ptrdiff_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                                      : lead >= 0xE0 && lead < 0xF0 ? 3
                                      : lead >= 0xC2 && lead < 0xE0 ? 2
                                                                    : 0;
        if (end_ - p_ >= length) return false;
        for (const char* q = p_ + 1; q < end_; ++q)
            if ((static_cast<unsigned char>(*q) & 0xC0) != 0x80) return false;
        return true;
    }

    bool valid(char32_t c) {
        if (is_xml_char(c)) return true;
        // Steps back over the character's UTF-8 length so that the error points at its first byte;
        // for example U+FFFE takes three bytes.
        const char* at = p_ - (c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4);
        return fail(at, fmt::format("invalid character {}", describe_code_point(c)));
    }

    // --- small helpers ---

    char cur() const { return p_ < end_ ? *p_ : '\0'; }
    // Like cur, gives NUL for a place at or past the end, which no check is looking for.
    char peek(std::size_t k) const { return static_cast<std::size_t>(end_ - p_) > k ? p_[k] : '\0'; }

    // Moves the cursor to the first byte of one of the classes in `stop`.
    void skip_until(std::uint8_t stop) {
        while (p_ < end_ && !(class_of(*p_) & stop)) ++p_;
    }

    bool at(std::string_view literal) const {
        return static_cast<std::size_t>(end_ - p_) >= literal.size() &&
               std::memcmp(p_, literal.data(), literal.size()) == 0;
    }

    // Whether the text ends inside `literal`: what is left is a proper
    // beginning of it.
    bool cut_short(std::string_view literal) const {
        // For example, if the text ends with "<!-", then cut_short("<!--") is true and the error
        // reports the end of the text rather than bad markup.
        const auto left = static_cast<std::size_t>(end_ - p_);
        return left < literal.size() && std::memcmp(p_, literal.data(), left) == 0;
    }

    bool end_of_text(std::string_view where) {
        // The cursor moves to the end so that the error's position is the end of the text.
        p_ = end_;
        return fail(end_, fmt::format("unexpected end of the text {}", where));
    }

    bool skip_space() {
        const char* start = p_;
        while (p_ < end_ && is_space(*p_)) ++p_;
        return p_ != start;
    }

    // Keeps a decoded text in the document's storage.
    std::string_view store(std::string_view text) {
        // When the current block cannot hold the text, a new block is started and the rest of the
        // old one is left unused. A text larger than a standard block gets a block of its own
        // size.
        if (text.size() > text_left_) {
            const std::size_t bytes = std::max(detail::block_bytes, text.size());
            text_next_ = static_cast<char*>(storage_->blocks.add(bytes));
            text_left_ = bytes;
        }
        char* out = text_next_;
        std::memcpy(out, text.data(), text.size());
        text_next_ += text.size();
        text_left_ -= text.size();
        return {out, text.size()};
    }

    // A Name at the cursor; `what` names it in the error.
    bool name(std::string_view& out, std::string_view what) {
        const char* start = p_;
        // An ASCII start is checked with the class table; a byte 0x80 or above is decoded and
        // checked as a NameStartChar.
        if (class_of(cur()) & name_start) {
            ++p_;
        } else if (static_cast<unsigned char>(cur()) >= 0x80) {
            char32_t c;
            if (!decode(c)) return false;
            if (!is_name_start(c)) {
                // The cursor goes back to the character, so the "expected" message names what
                // stands there.
                p_ = start;
                return expected(what);
            }
        } else {
            return expected(what);
        }
        for (;;) {
            while (p_ < end_ && (class_of(*p_) & name_char)) ++p_;
            // A non-ASCII byte continues the name only if it decodes to a NameChar; otherwise the
            // cursor returns to before it and the name ends there. The end of the text gives NUL,
            // which also ends the name.
            if (static_cast<unsigned char>(cur()) < 0x80) break;
            const char* before = p_;
            char32_t c;
            if (!decode(c)) return false;
            if (!is_name_char(c)) {
                p_ = before;
                break;
            }
        }
        out = {start, static_cast<std::size_t>(p_ - start)};
        return true;
    }

    // Splits a name into prefix and local part by Namespaces in XML: at most
    // one colon, with a name on both sides.
    bool split_name(std::string_view name, const char* at, std::uint32_t& local_start) {
        const auto colon = name.find(':');
        if (colon == std::string_view::npos) {
            local_start = 0;
            return true;
        }
        // Names such as ":a", "a:" and "a:b:c" are refused.
        if (colon == 0 || colon + 1 == name.size() || name.find(':', colon + 1) != std::string_view::npos)
            return fail(at, fmt::format("\"{}\" is not a valid qualified name", shown(name)));
        std::size_t i = colon + 1;
        const char32_t first = tlx::decode_utf8(name, i);
        // The local part must begin with a NameStartChar, so "a:1b" is refused; the first
        // character of the whole name was already checked by name.
        if (first < 0x80 ? !(classes[first] & name_start) : !is_name_start(first))
            return fail(at, fmt::format("\"{}\" is not a valid qualified name", shown(name)));
        local_start = static_cast<std::uint32_t>(colon + 1);
        return true;
    }

    // The URI bound to a prefix and its hash (0 for no namespace), or
    // false when the prefix is not declared.
    bool resolve(std::string_view prefix, std::string_view& uri, std::uint64_t& uri_hash) {
        if (const PrefixTable::Binding* b = prefixes_.get(prefix)) {
            uri = b->declaration->uri;
            uri_hash = b->uri_hash;
            return true;
        }
        // The xml prefix is bound without any declaration.
        if (prefix == "xml") {
            uri = xml_namespace;
            uri_hash = hash_(xml_namespace);
            return true;
        }
        uri = {};
        uri_hash = 0;
        // An undeclared empty prefix means no namespace and succeeds with an empty URI and hash 0;
        // any other undeclared prefix fails.
        return prefix.empty();
    }

    // --- references ---

    // A reference at the cursor ('&'), appended to scratch_ as UTF-8.
    bool reference() {
        const char* amp = p_;
        ++p_;
        if (p_ >= end_) return end_of_text("in a reference");
        if (*p_ == '#') {
            ++p_;
            // Only a lowercase 'x' marks a hex reference; "&#X41;" is refused as having no digits.
            const bool hex = cur() == 'x';
            if (hex) ++p_;
            const char* digits = p_;
            std::uint32_t value = 0;
            for (;; ++p_) {
                const char c = cur();
                std::uint32_t d;
                if (c >= '0' && c <= '9') {
                    d = static_cast<std::uint32_t>(c - '0');
                } else if (hex && c >= 'a' && c <= 'f') {
                    d = static_cast<std::uint32_t>(c - 'a' + 10);
                } else if (hex && c >= 'A' && c <= 'F') {
                    d = static_cast<std::uint32_t>(c - 'A' + 10);
                } else {
                    break;
                }
                // Clamping at 0x110000 keeps the sum from overflowing, and the value still fails
                // is_xml_char; for example &#99999999999; is refused as naming no allowed
                // character.
                value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + d, 0x110000);
            }
            if (p_ >= end_) return end_of_text("in a reference");
            const std::string_view written(amp, static_cast<std::size_t>(p_ - amp + 1));
            // Covers "&#;" and "&#x;", which have no digits, and a reference that does not end
            // with ';'.
            if (p_ == digits || *p_ != ';')
                return fail(amp, fmt::format("malformed character reference \"{}\"",
                                             shown(std::string_view(amp, static_cast<std::size_t>(p_ - amp)))));
            // For example &#0; or &#xD800; is refused here.
            if (!is_xml_char(value))
                return fail(amp, fmt::format("character reference \"{}\" names no allowed character", shown(written)));
            ++p_;
            tlx::append_utf8(scratch_, value);
            return true;
        }
        std::string_view entity;
        // An ASCII byte that cannot start a name, as in "& b", gets the hint message; a non-ASCII
        // byte goes on to name, which decodes and checks it.
        if (!(class_of(*p_) & name_start) && static_cast<unsigned char>(*p_) < 0x80)
            return fail(amp, "'&' must begin an entity or character reference (write &amp;)");
        if (!name(entity, "an entity name")) return false;
        if (p_ >= end_) return end_of_text("in a reference");
        if (*p_ != ';') return fail(amp, fmt::format("entity reference \"&{}\" lacks its ';'", shown(entity)));
        ++p_;
        char c;
        // Only the five predefined entities exist, since document type declarations are refused.
        if (entity == "lt") {
            c = '<';
        } else if (entity == "gt") {
            c = '>';
        } else if (entity == "amp") {
            c = '&';
        } else if (entity == "apos") {
            c = '\'';
        } else if (entity == "quot") {
            c = '"';
        } else {
            return fail(amp, fmt::format("undefined entity \"&{};\"", shown(entity)));
        }
        scratch_.push_back(c);
        return true;
    }

    // --- the document ---

    bool document() {
        // Text that begins with either of the two-byte prefixes this message calls UTF-16 is
        // refused before anything else.
        if (at("\xFF\xFE") || at("\xFE\xFF")) return fail(p_, "UTF-16 text is not read; expected UTF-8");
        // A declaration is recognised only as "<?xml" plus white space at the very start; anywhere
        // else processing_instruction refuses the target xml.
        if (at("<?xml") && is_space(peek(5)) && !xml_declaration()) return false;
        if (!misc(true)) return false;
        if (p_ >= end_) return fail(p_, "no root element");
        if (!content()) return false;
        // After the root element, only white space, comments and processing instructions may
        // follow.
        return misc(false);
    }

    // Before or after the root element: white space, comments and
    // processing instructions. Before it, stops at the root's '<'.
    bool misc(bool before_root) {
        for (;;) {
            skip_space();
            if (p_ >= end_) return true;
            if (*p_ == '<') {
                if (peek(1) == '?') {
                    if (!processing_instruction()) return false;
                    continue;
                }
                if (at("<!--")) {
                    if (!comment()) return false;
                    continue;
                }
                if (at("<!DOCTYPE")) return fail(p_, "document type declarations are not allowed");
                // Before the root, a '<' followed by neither '!' nor '?' is the root's start tag,
                // which is left for content.
                if (before_root && peek(1) != '!') return true;
                if (cut_short("<!--") || cut_short("<!DOCTYPE")) return end_of_text("in markup");
                // After the root, a '<' that starts no comment or instruction would be a second
                // element.
                if (!before_root && peek(1) != '!') return fail(p_, "a document has only one root element");
                return fail(p_, before_root ? "unexpected markup before the root element"
                                            : "unexpected markup after the root element");
            }
            // A control byte or a non-ASCII byte is checked first, so a bad byte is reported as
            // such; for a valid character the cursor is restored and the text error follows.
            if (static_cast<unsigned char>(*p_) < 0x20 || static_cast<unsigned char>(*p_) >= 0x80) {
                const char* start = p_;
                if (!other_character("")) return false;
                p_ = start;
            }
            return fail(p_, before_root ? "text before the root element" : "text after the root element");
        }
    }

    // <?xml version="1.x" encoding="UTF-8" standalone="yes"?>
    bool xml_declaration() {
        // The version is required; encoding and then standalone are optional, in that order, and
        // each needs white space before it.
        p_ += 5;
        skip_space();
        std::string_view value;
        if (cut_short("version")) return end_of_text("in the XML declaration");
        if (!at("version")) return expected("\"version\" in the XML declaration");
        p_ += 7;
        if (!declaration_value(value)) return false;
        // "1." must be followed by at least one digit and only digits: "1.0", "1.1" and "1.10"
        // pass, while "1." and "2.0" fail.
        const bool version_ok = value.size() >= 3 && value.substr(0, 2) == "1." &&
                                value.find_first_not_of("0123456789", 2) == std::string_view::npos;
        // The cursor is just past the closing quote, so p_ - size - 1 points to the value's first
        // character.
        if (!version_ok) return fail(p_ - value.size() - 1, fmt::format("unsupported XML version \"{}\"", shown(value)));
        bool spaced = skip_space();
        if (spaced && at("encoding")) {
            p_ += 8;
            if (!declaration_value(value)) return false;
            // A text already decoded by the caller is read whatever encoding it names.
            if (!options_.decoded && !xaml::lex::iequals(value, "utf-8"))
                return fail(p_ - value.size() - 1, fmt::format("unsupported encoding \"{}\"; expected UTF-8", shown(value)));
            spaced = skip_space();
        }
        if (spaced && at("standalone")) {
            p_ += 10;
            if (!declaration_value(value)) return false;
            if (value != "yes" && value != "no")
                return fail(p_ - value.size() - 1, fmt::format("invalid standalone value \"{}\"", shown(value)));
            skip_space();
        }
        if (cut_short("encoding") || cut_short("standalone") || cut_short("?>"))
            return end_of_text("in the XML declaration");
        if (!at("?>")) return expected("\"?>\" to end the XML declaration");
        p_ += 2;
        return true;
    }

    // = "value" in the XML declaration (plain ASCII, no references).
    bool declaration_value(std::string_view& value) {
        skip_space();
        if (cur() != '=') return expected("'='");
        ++p_;
        skip_space();
        const char quote = cur();
        if (quote != '"' && quote != '\'') return expected("a quoted value");
        const char* start = ++p_;
        while (p_ < end_ && *p_ != quote && (class_of(*p_) & (name_char | space))) ++p_;
        if (cur() != quote) return expected("the closing quote");
        value = {start, static_cast<std::size_t>(p_ - start)};
        ++p_;
        return true;
    }

    bool comment() {
        p_ += 4;
        for (;;) {
            skip_until(comment_stop);
            if (cur() == '-') {
                if (peek(1) == '-') {
                    // The text ends right after "--".
                    if (p_ + 2 >= end_) return end_of_text("inside a comment");
                    // As in XML, "--" must end the comment, so "a--b" and "--->" both fail.
                    if (p_[2] != '>') return fail(p_, "\"--\" is not allowed inside a comment");
                    p_ += 3;
                    return true;
                }
                ++p_;
                continue;
            }
            if (!other_character("inside a comment")) return false;
        }
    }

    bool processing_instruction() {
        const char* start = p_;
        p_ += 2;
        std::string_view target;
        if (!name(target, "a processing instruction target")) return false;
        if (p_ >= end_) return end_of_text("in a processing instruction");
        // The name xml, in any case, is refused here, because a real declaration is read only by
        // document at the start of the text.
        if (xaml::lex::iequals(target, "xml"))
            return fail(start, "an XML declaration is allowed only at the very start of the text");
        if (target.find(':') != std::string_view::npos)
            return fail(start + 2, fmt::format("processing instruction target \"{}\" contains a colon", shown(target)));
        // The target must be followed by white space or directly by "?>".
        if (!skip_space() && !at("?>")) return expected("white space or \"?>\" after the target");
        for (;;) {
            skip_until(pi_stop);
            if (cur() == '?') {
                ++p_;
                if (cur() == '>') {
                    ++p_;
                    return true;
                }
                // A '?' not followed by '>' is part of the instruction's data.
                continue;
            }
            if (!other_character("inside a processing instruction")) return false;
        }
    }

    // --- content ---

    // The root element and everything in it, without recursion.
    bool content() {
        if (!start_tag()) return false;
        while (!open_.empty()) {
            // At the end of the text, cur gives NUL, and text reports the element that is still
            // open.
            if (cur() != '<') {
                if (!text()) return false;
                continue;
            }
            // At the end of the text, peek gives NUL and the default branch runs, where start_tag
            // fails reading the name.
            switch (peek(1)) {
                case '/':
                    if (!end_tag()) return false;
                    break;
                case '?':
                    if (!processing_instruction()) return false;
                    break;
                case '!':
                    if (at("<!--")) {
                        if (!comment()) return false;
                    } else if (at("<![CDATA[")) {
                        if (!cdata()) return false;
                    } else if (at("<!DOCTYPE")) {
                        return fail(p_, "document type declarations are not allowed");
                    } else if (cut_short("<!--") || cut_short("<![CDATA[") || cut_short("<!DOCTYPE")) {
                        return end_of_text("in markup");
                    } else {
                        return fail(p_, "'<!' begins neither a comment nor a CDATA section");
                    }
                    break;
                default:
                    if (!start_tag()) return false;
            }
        }
        return true;
    }

    std::string unclosed() const {
        const detail::NodeData& e = storage_->nodes[open_.back().node];
        return fmt::format("unexpected end of the text: element <{}> from line {} is not closed", shown(e.value),
                           e.position.line);
    }

    // Adds a node as the last child of the innermost open element.
    std::uint32_t add_node(const detail::NodeData& node) {
        auto& nodes = storage_->nodes;
        const std::uint32_t index = nodes.push(storage_->blocks, node);
        if (!open_.empty()) {
            OpenElement& parent = open_.back();
            nodes[index].parent = parent.node;
            if (parent.last_child == none)
                nodes[parent.node].first_child = index;
            else
                nodes[parent.last_child].next_sibling = index;
            parent.last_child = index;
        }
        return index;
    }

    void add_text(const char* start, std::string_view value, bool is_cdata) {
        detail::NodeData node;
        node.kind = NodeKind::text;
        node.value = value;
        node.position = locator_.at(start);
        node.cdata = is_cdata;
        add_node(node);
    }

    // A text that mostly reads as written: a view into the input until the
    // first character that reads differently, from there a copy in scratch_.
    struct Span {
        const char* start;
        const char* run;  // start of what is not yet copied
        bool copied = false;
    };

    Span begin_span() const { return {p_, p_}; }

    void copy_run(Span& span) {
        // scratch_ is cleared only at a span's first copy; it is then reused, because a finished
        // span is kept by store and not in scratch_.
        if (!span.copied) scratch_.clear();
        span.copied = true;
        scratch_.append(span.run, p_);
    }

    // The TAB, LF, CR or CR LF at the cursor reads as `with`.
    void replace_break(Span& span, char with) {
        copy_run(span);
        scratch_.push_back(with);
        // CR LF is taken as one break, so the pair becomes one character.
        p_ += (*p_ == '\r' && peek(1) == '\n') ? 2 : 1;
        span.run = p_;
    }

    // The reference at the cursor reads as the character it names.
    bool replace_reference(Span& span) {
        copy_run(span);
        if (!reference()) return false;
        span.run = p_;
        return true;
    }

    // The span up to the cursor.
    std::string_view end_span(Span& span) {
        // A text that needed no change stays a view into the input, with no copy.
        if (!span.copied) return {span.start, static_cast<std::size_t>(p_ - span.start)};
        scratch_.append(span.run, p_);
        return store(scratch_);
    }

    // Character data up to the next '<'.
    bool text() {
        const char* start = p_;
        Span span = begin_span();
        for (;;) {
            skip_until(text_stop);
            const char c = cur();
            if (c == '<') break;
            if (c == '&') {
                if (!replace_reference(span)) return false;
            } else if (c == '\r') {
                replace_break(span, '\n');
            } else if (c == ']') {
                // Only the sequence "]]>" is refused; a lone ']' or "]]" is kept.
                if (peek(1) == ']' && peek(2) == '>') return fail(p_, "\"]]>\" is not allowed in text");
                ++p_;
            } else if (p_ >= end_) {
                // Reaching the end of the text inside content means an element is still open.
                return fail(p_, unclosed());
            } else if (!other_character("")) {
                return false;
            }
        }
        add_text(start, end_span(span), false);
        return true;
    }

    // CDATA content is taken literally: no references are resolved, and only line ends are folded
    // into LF.
    bool cdata() {
        const char* start = p_;
        p_ += 9;
        Span span = begin_span();
        for (;;) {
            skip_until(cdata_stop);
            const char c = cur();
            if (c == ']') {
                if (peek(1) == ']' && peek(2) == '>') break;
                ++p_;
            } else if (c == '\r') {
                replace_break(span, '\n');
            } else if (!other_character("inside a CDATA section")) {
                return false;
            }
        }
        add_text(start, end_span(span), true);
        // Steps over the "]]>" that ended the loop.
        p_ += 3;
        return true;
    }

    // An attribute value after its opening quote: line ends and white-space
    // characters become blanks, references are resolved.
    bool attribute_value(char quote, std::string_view& out) {
        Span span = begin_span();
        for (;;) {
            skip_until(attribute_stop);
            const char c = cur();
            if (c == quote) break;
            // A quote of the other kind is part of the value.
            if (c == '\'' || c == '"') {
                ++p_;
            } else if (c == '<') {
                return fail(p_, "'<' is not allowed in an attribute value (write &lt;)");
            } else if (c == '&') {
                if (!replace_reference(span)) return false;
            } else if (c == '\t' || c == '\n' || c == '\r') {
                // TAB, LF, CR and CR LF each become one blank, while a character reference such as
                // &#10; goes through reference and stays LF.
                replace_break(span, ' ');
            } else if (!other_character("inside an attribute value")) {
                return false;
            }
        }
        out = end_span(span);
        ++p_;
        return true;
    }

    // Attributes are collected first and resolved in open_element, since declarations anywhere in
    // the tag apply to the tag's own name and to every attribute on it.
    bool start_tag() {
        const char* open = p_;
        ++p_;
        // The depth limit is checked before the tag is read, so nesting deeper than max_depth
        // fails at the '<'.
        if (open_.size() >= max_depth)
            return fail(open, fmt::format("elements are nested more than {} levels deep", max_depth));
        std::string_view qname;
        if (!name(qname, "an element name")) return false;
        raw_.clear();
        std::size_t attributes = 0;
        std::size_t declarations = 0;
        bool empty;
        for (;;) {
            const bool spaced = skip_space();
            if (cur() == '>') {
                ++p_;
                empty = false;
                break;
            }
            if (cur() == '/') {
                ++p_;
                if (cur() != '>') return expected("'>' after '/'");
                ++p_;
                empty = true;
                break;
            }
            // Each attribute needs white space before it, so <a b="1"c="2"> fails.
            if (!spaced) return expected(fmt::format("white space, '>' or \"/>\" in the start tag <{}>", shown(qname)));
            const char* at_name = p_;
            std::string_view attribute;
            if (!name(attribute, "an attribute name, '>' or \"/>\"")) return false;
            skip_space();
            if (cur() != '=') return expected(fmt::format("'=' after the attribute name {}", shown(attribute)));
            ++p_;
            skip_space();
            const char quote = cur();
            if (quote != '"' && quote != '\'') return expected(fmt::format("a quoted value for {}", shown(attribute)));
            ++p_;
            std::string_view value;
            if (!attribute_value(quote, value)) return false;
            // Declarations and plain attributes count against separate limits.
            if (is_declaration(attribute) ? ++declarations > max_declarations : ++attributes > max_attributes)
                return fail(at_name, fmt::format("more than {} {} in the start tag <{}>",
                                                 is_declaration(attribute) ? max_declarations : max_attributes,
                                                 is_declaration(attribute) ? "namespace declarations" : "attributes",
                                                 shown(qname)));
            raw_.push_back({attribute, value, at_name});
        }
        return open_element(open, qname, empty, declarations);
    }

    // The n-th namespace declaration of a tag, written to first[n] and bound
    // at once.
    bool declare(const RawAttribute& a, NamespaceDeclaration* first, std::uint32_t n) {
        // The bare "xmlns" name is the default declaration; otherwise the prefix is what follows
        // "xmlns:".
        const bool is_default = a.name.size() == 5;
        const std::string_view prefix = is_default ? std::string_view{} : a.name.substr(6);
        std::uint32_t local_start;
        // Checks that "xmlns:" is followed by a valid local part, so "xmlns:" alone fails.
        if (!split_name(a.name, a.at, local_start)) return false;
        if (prefix == "xmlns") return fail(a.at, "the prefix xmlns must not be declared");
        if (a.value == xmlns_namespace)
            return fail(a.at, fmt::format("\"{}\" is reserved and cannot be declared", xmlns_namespace));
        // The xml prefix and the xml namespace go together: binding xml to that namespace is
        // allowed, and binding either to anything else fails.
        if ((prefix == "xml") != (a.value == xml_namespace))
            return fail(a.at, fmt::format("only the prefix xml may be bound to \"{}\", and only to it", xml_namespace));
        // xmlns="" is allowed and removes the default namespace, but a prefix cannot be bound to
        // an empty URI.
        if (!is_default && a.value.empty())
            return fail(a.at, fmt::format("the prefix {} cannot be bound to an empty namespace name", shown(prefix)));
        const auto same = [&](std::uint32_t i) { return first[i].prefix == prefix; };
        // Declarations repeat when their prefixes match; the hash is only computed for tags with
        // more than eight declarations.
        if (seen_.insert(n, [&] { return hash_(prefix); }, same) != none)
            return fail(a.at, fmt::format("duplicate attribute {}", shown(a.name)));
        first[n] = {prefix, a.value};
        // Binding at once lets the element's own name and its attributes resolve against this
        // tag's declarations.
        prefixes_.push(prefix, &first[n], a.value.empty() ? 0 : hash_(a.value));
        return true;
    }

    // The order matters: declarations first, then the element's name, then its attributes, which
    // resolve against the bindings just made.
    bool open_element(const char* open, std::string_view qname, bool empty, std::size_t declarations) {
        detail::NodeData node;
        node.value = qname;
        node.position = locator_.at(open);

        if (declarations != 0) {
            // seen_ is cleared once for the declarations and again for the attributes, each time
            // with that group's size.
            seen_.clear(declarations);
            NamespaceDeclaration* first = declarations_.allocate(storage_->blocks, declarations);
            node.declarations = first;
            std::uint32_t n = 0;
            for (const RawAttribute& a : raw_) {
                if (is_declaration(a.name) && !declare(a, first, n++)) return false;
            }
            node.declaration_count = n;
        }

        if (!split_name(qname, open + 1, node.local_start)) return false;
        // local_start - 1 is the colon's index, so "a:b" gives the prefix "a" and an unprefixed
        // name gives the empty prefix.
        const std::string_view prefix = qname.substr(0, node.local_start ? node.local_start - 1 : 0);
        if (prefix == "xmlns") return fail(open + 1, fmt::format("element <{}> has the reserved prefix xmlns", shown(qname)));
        std::uint64_t uri_hash;
        if (!resolve(prefix, node.uri, uri_hash))
            return fail(open + 1, fmt::format("undeclared namespace prefix \"{}\" in <{}>", shown(prefix), shown(qname)));

        const std::size_t count = raw_.size() - declarations;
        if (count != 0) {
            seen_.clear(count);
            Attribute* attributes = attributes_.allocate(storage_->blocks, count);
            node.attributes = attributes;
            node.attribute_count = static_cast<std::uint32_t>(count);
            std::uint32_t n = 0;
            for (const RawAttribute& a : raw_) {
                if (is_declaration(a.name)) continue;
                Attribute& attribute = attributes[n];
                attribute.qualified_name = a.name;
                attribute.value = a.value;
                if (!split_name(a.name, a.at, attribute.local_start)) return false;
                uri_hash = 0;
                // Only prefixed attributes are resolved; an unprefixed attribute is not given the
                // default namespace and keeps hash 0.
                if (attribute.local_start != 0 && !resolve(attribute.prefix(), attribute.namespace_uri, uri_hash))
                    return fail(a.at, fmt::format("undeclared namespace prefix \"{}\" in attribute {}",
                                                  shown(attribute.prefix()), shown(a.name)));
                // Attributes repeat when both local name and namespace URI match, so a:x and b:x
                // clash when a and b are bound to the same URI.
                const auto same = [&](std::uint32_t i) {
                    return attributes[i].local_name() == attribute.local_name() &&
                           attributes[i].namespace_uri == attribute.namespace_uri;
                };
                const std::uint32_t earlier =
                    seen_.insert(n, [&] { return hash_.hash(attribute.local_name(), uri_hash); }, same);
                if (earlier != none) {
                    const std::string_view first = attributes[earlier].qualified_name;
                    // The same written name gives one message; different prefixes bound to the
                    // same URI give the other.
                    if (first == a.name) return fail(a.at, fmt::format("duplicate attribute {}", shown(a.name)));
                    return fail(a.at, fmt::format("attributes {} and {} have the same namespace and local name",
                                                  shown(first), shown(a.name)));
                }
                attribute.position = locator_.at(a.at);
                ++n;
            }
        }

        const std::uint32_t index = add_node(node);
        // An empty-element tag takes its declarations off at once and is never pushed as open.
        if (empty)
            close_scope(node);
        else
            open_.push_back({index, none});
        return true;
    }

    // Takes an element's declarations off; the bindings they hid are in force again.
    void close_scope(const detail::NodeData& element) {
        for (std::uint32_t i = 0; i < element.declaration_count; ++i) prefixes_.pop();
    }

    bool end_tag() {
        const char* open = p_;
        p_ += 2;
        // Safe to hold across name, which adds no nodes.
        const detail::NodeData& element = storage_->nodes[open_.back().node];
        std::string_view qname;
        if (!name(qname, "an element name in the end tag")) return false;
        if (p_ >= end_) return end_of_text(fmt::format("in the end tag </{}", shown(qname)));
        // The written names must match exactly, so <a:b> closed by </c:b> fails even when a and c
        // name the same URI.
        if (qname != element.value)
            return fail(open, fmt::format("end tag </{}> does not match the start tag <{}> from line {}", shown(qname),
                                          shown(element.value), element.position.line));
        skip_space();
        if (cur() != '>') return expected(fmt::format("'>' to end the end tag </{}>", shown(qname)));
        ++p_;
        // The element's bindings go before it leaves the stack, keeping the pops in the reverse of
        // the pushes.
        close_scope(element);
        open_.pop_back();
        return true;
    }

    std::unique_ptr<detail::Storage> storage_;
    ParseOptions options_;
    xaml::KeyedHash hash_;     // of this parse alone
    std::uint64_t probes_ = 0;  // slots and keys the tables looked at
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    Locator locator_;
    std::string error_;
    const char* error_at_ = nullptr;

    std::vector<OpenElement> open_;
    // Reused for each start tag.
    std::vector<RawAttribute> raw_;
    PrefixTable prefixes_;
    DuplicateFinder seen_;
    std::string scratch_;
    detail::Records<Attribute> attributes_;
    detail::Records<NamespaceDeclaration> declarations_;
    // The unused rest of the current text block; store starts a new block when a text does not
    // fit.
    char* text_next_ = nullptr;
    std::size_t text_left_ = 0;
};

namespace detail {

void* Blocks::add(std::size_t bytes) {
    // Only standard-size requests are served from the pool; other sizes always come from the heap.
    void* memory = bytes == block_bytes ? pool().take() : nullptr;
    if (!memory) memory = ::operator new(bytes);
    blocks_.push_back({memory, bytes});
    return memory;
}

Blocks::~Blocks() {
    // Standard-size blocks go back to the pool while it has room; other blocks and those it
    // refuses are freed.
    for (const Block& b : blocks_)
        if (b.bytes != block_bytes || !pool().give(b.memory)) ::operator delete(b.memory);
}

}  // namespace detail

tlx::Result<Document> parse(std::string_view text, ParseOptions options) {
    return Parser(text, options).run();
}

// A linear search by local name and namespace URI; for an attribute given twice, parse would
// already have failed.
const Attribute* Element::find_attribute(std::string_view namespace_uri, std::string_view local_name) const {
    for (const Attribute& a : attributes())
        if (a.local_name() == local_name && a.namespace_uri == namespace_uri) return &a;
    return nullptr;
}

// Walks from this element up to the root and keeps each prefix from its innermost declaration
// only; within one element, later declarations are read first. The implicit xml binding is not
// listed.
std::vector<NamespaceDeclaration> Element::namespaces_in_scope() const {
    // Innermost first, then reversed.
    std::vector<NamespaceDeclaration> found;
    std::unordered_set<std::string_view> prefixes;
    for (std::optional<Element> e = *this; e; e = e->parent()) {
        const auto own = e->declarations();
        for (auto d = own.rbegin(); d != own.rend(); ++d)
            if (prefixes.insert(d->prefix).second) found.push_back(*d);
    }
    std::reverse(found.begin(), found.end());
    return found;
}

// Walks from this element outwards, so the innermost declaration wins; after xmlns="" the empty
// prefix gives an empty URI, not none.
std::optional<std::string_view> Element::lookup_namespace(std::string_view prefix) const {
    for (std::optional<Element> e = *this; e; e = e->parent()) {
        const auto own = e->declarations();
        for (auto d = own.rbegin(); d != own.rend(); ++d)
            if (d->prefix == prefix) return d->uri;
    }
    if (prefix == "xml") return xml_namespace;
    return std::nullopt;
}

std::optional<Element> Element::parent() const {
    // The root element has no parent index, which ends the walks above.
    const std::uint32_t p = data().parent;
    if (p == detail::none) return std::nullopt;
    return Element(storage_, p);
}

}  // namespace xml
