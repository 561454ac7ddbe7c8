#pragma once
// Resource dictionaries and the lookup of resources by key. A dictionary
// keeps its keyed entries as parsed markup and builds a value on the first
// lookup (shared entries once, until the cache is cleared); values added by
// code come first, then the entries, then the merged dictionaries from the
// last added to the first. An element looks a key up in its own resources,
// its style's and its template's, then its ancestors', then in the
// application scope: the thread's application dictionary, the thread's theme
// dictionary, and finally the system's value of a static key.
//
// Everything here belongs to the UI thread that made it. No borrow of a
// dictionary's maps or lists is held while a value is built or another
// dictionary is asked, so building may look up further resources anywhere.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "xaml/tree/borrow.h"
#include "xaml/types/convert.h"
#include "xaml/types/diagnostic.h"
#include "xaml/types/keyed_hash.h"
#include "xaml/markup/node.h"
#include "xaml/types/resource_key.h"
#include "xaml/tree/tree.h"
#include "xaml/types/value.h"

namespace xaml {

class ResourceDictionary;
using DictionaryPtr = std::shared_ptr<ResourceDictionary>;

// The hash of a dictionary's maps: keyed, each map with a key of its own,
// so that keys cannot be prepared in advance to collide.
struct KeyedResourceHash {
    KeyedHash hash = KeyedHash::fresh();
    std::size_t operator()(const ResourceKey& key) const;
};

using ResourceValueMap = std::unordered_map<ResourceKey, Value, KeyedResourceHash>;

// The keys whose resources may have changed, for a refresh of the elements
// that refer to them: a set of keys, optionally every key of a static name
// (the system's colours, fonts and metrics), or every key at all.
class ResourceChange {
public:
    static ResourceChange everything();

    void add(const ResourceKey& key);
    // Every key of a static name: the system's values may have changed.
    void add_static_names();
    void add(const ResourceChange& other);

    bool may_differ(const ResourceKey& key) const;
    bool empty() const { return !everything_ && !static_names_ && keys_.empty(); }
    bool is_everything() const { return everything_; }
    // The listed keys (not those that `add_static_names` or `everything` stand for).
    std::size_t key_count() const { return keys_.size(); }

private:
    bool everything_ = false;
    bool static_names_ = false;
    std::unordered_set<ResourceKey, KeyedResourceHash> keys_;
};

class ResourceDictionary {
    struct Private {};

public:
    // A keyed markup entry.
    struct Entry {
        ResourceKey key;
        NodePtr node;
    };

    // At most this many diagnostics are kept, each one once.
    static constexpr std::size_t max_diagnostics = xaml::max_diagnostics;

    // An empty dictionary: no entries, values, merged dictionaries or source.
    static DictionaryPtr create(std::optional<std::string> source = {});
    ResourceDictionary(Private, std::optional<std::string> source);
    ResourceDictionary(const ResourceDictionary&) = delete;
    ResourceDictionary& operator=(const ResourceDictionary&) = delete;

    // While the dictionary is being built, before anyone else holds it:
    // appends a keyed entry; a later entry with an equal key takes over the
    // index (the earlier one stays listed but is never found).
    void add_entry(ResourceKey key, NodePtr node);

    const std::vector<Entry>& entries() const { return entries_; }
    // The file the dictionary was loaded from.
    const std::optional<std::string>& source() const { return source_; }
    // A copy of the merged list, in the order added.
    std::vector<DictionaryPtr> merged() const { return merged_.get("a dictionary's merged list"); }

    // Puts a value among the values added by code, replacing an older one.
    static void insert(const DictionaryPtr& dictionary, ResourceKey key, Value value);
    // Removes the value added by code under the key; nothing when there is none.
    static void remove_value(const DictionaryPtr& dictionary, const ResourceKey& key);
    // The value added by code under the key.
    static std::optional<Value> added_value(const DictionaryPtr& dictionary, const ResourceKey& key);
    // Appends to the merged list (asked before the dictionaries added earlier).
    static void add_merged(const DictionaryPtr& dictionary, DictionaryPtr other);
    // Empties the merged list; the dictionaries leave after the list's borrow ends.
    static void clear_merged(const DictionaryPtr& dictionary);

    // The resource of the key: the values added by code, then the entries
    // (a value being built that refers to its own key is looked for further
    // out), then the merged dictionaries from the last added to the first,
    // depth first; a dictionary merged in several places (a file merged
    // again and again) is asked once. Entries are built with the resolver.
    static std::optional<Value> find(const DictionaryPtr& dictionary, const ResourceKey& key,
                                     const MarkupResolver& resolver);
    // Whether the key is an added value, an entry or (recursively) in a
    // merged dictionary; nothing is built.
    static bool contains(const DictionaryPtr& dictionary, const ResourceKey& key);
    // Empties the cache of built values, then that of each merged dictionary.
    static void clear_cache(const DictionaryPtr& dictionary);
    // Replaces the merged list. Of the dictionary and every dictionary now
    // merged into it, the cached values that depend on more than their own
    // markup are emptied: those whose building looked up other resources
    // or read static names (system colours, fonts, metrics, the program's
    // published values) or built the program's objects, and those that
    // carry resources of their own (a style's, a template's, a dictionary).
    // The values built from their markup alone stay: their dictionary
    // cannot give another. Answers the keys that a lookup through the
    // dictionary may now answer otherwise: the keys of the dictionaries
    // (with those merged into them) that were merged before and are not now
    // or are now and were not before, those of the emptied values, and,
    // when the dictionaries kept change their order, the keys of all.
    static ResourceChange replace_merged(const DictionaryPtr& dictionary, std::vector<DictionaryPtr> merged);
    // The dictionary's diagnostics followed by those of its merged
    // dictionaries (recursively, first to last; each dictionary once).
    static std::vector<Diagnostic> collect_diagnostics(const DictionaryPtr& dictionary);
    // Appends diagnostics, leaving out those the dictionary already holds
    // and any beyond `max_diagnostics`.
    void add_diagnostics(std::vector<Diagnostic> diagnostics);

    // A probe for tests: the table nodes that looking up every entry and
    // every added value once visits (see `lookup_probes`).
    static std::uint64_t lookup_probes(const DictionaryPtr& dictionary);

private:
    // A shared entry's value, how many levels deep building it went, and
    // whether it was built from its markup alone (see `replace_merged`).
    struct Cached {
        Value value;
        std::uint32_t levels = 0;
        bool self_contained = false;
    };

    bool on_build_stack(const ResourceKey& key) const;
    // The added values and the entries alone.
    static std::optional<Value> find_own(const DictionaryPtr& dictionary, const ResourceKey& key,
                                         const MarkupResolver& resolver);
    // Calls `visit` with the dictionary and then, depth first, its merged
    // dictionaries (the last added first, or the first added first), each
    // one once, until `visit` returns true; returns whether one did.
    template <class Visit>
    static bool visit_merged(const DictionaryPtr& dictionary, bool last_added_first, Visit&& visit);
    // The dictionary and those merged into it, in the order lookups ask them.
    static std::vector<DictionaryPtr> lookup_order(const DictionaryPtr& dictionary);
    // Adds the keys of the entries and added values.
    void add_keys_to(ResourceChange& change) const;

    std::vector<Entry> entries_;
    std::optional<std::string> source_;
    std::unordered_map<ResourceKey, std::size_t, KeyedResourceHash> index_;
    BorrowCell<std::vector<DictionaryPtr>> merged_;
    BorrowCell<ResourceValueMap> added_;
    BorrowCell<std::unordered_map<ResourceKey, Cached, KeyedResourceHash>> cache_;
    BorrowCell<std::vector<ResourceKey>> build_stack_;
    BorrowCell<std::vector<Diagnostic>> diagnostics_;
    std::uint64_t visited_ = 0;  // the walk over merged dictionaries that last visited this one
};

// Resolves keys from one element upwards (`Element::find_resource`).
class ElementResolver final : public MarkupResolver {
public:
    explicit ElementResolver(ElementPtr element) : element_(std::move(element)) {}
    std::optional<Value> resolve(const ResourceKey& key) const override;

private:
    ElementPtr element_;
};

// Resolves keys in the application scope (`resources::find_application_resource`).
class ApplicationResolver final : public MarkupResolver {
public:
    std::optional<Value> resolve(const ResourceKey& key) const override;
};

}  // namespace xaml

namespace resources {

using xaml::DictionaryPtr;

// Dictionary files may include one another this deep.
inline constexpr std::size_t max_nesting = 16;
// Building one resource may need others built this deep before the
// lookup gives up on the innermost one.
inline constexpr std::size_t max_build_depth = 64;

// A dictionary from a parsed ResourceDictionary node and its content, with
// the resource folder of the node's source and no source path.
DictionaryPtr dictionary_from_node(const xaml::NodePtr& node, std::vector<xaml::Diagnostic>& diagnostics);

// A dictionary of the items. Only a node of a resources type reads its
// Source (loaded, and asked after everything else) and MergedDictionaries.
// Diagnostics go to the caller's list.
DictionaryPtr build_dictionary(const xaml::XamlNode& node, std::span<const xaml::ContentItem> items,
                               const std::optional<std::string>& resource_folder,
                               std::vector<xaml::Diagnostic>& diagnostics, std::optional<std::string> source);

// Loads a dictionary file: from the embedded-file store, else from the
// disk; UTF-8 with or without a byte-order mark, or UTF-16LE after one.
// Within one outermost load each file (with the same resource folder) is
// loaded once: merged again, it is the same dictionary (and the same
// error). The errors: "{} names another machine", "{} includes itself",
// "{}: dictionaries are nested more than 16 deep", "{}: {}" (path, read
// error), the parser's error and "{} is a {}, not a ResourceDictionary".
tlx::Result<DictionaryPtr> load_dictionary(std::string_view path,
                                           std::optional<std::string_view> resource_folder = {});
// Removes the innermost path from the thread's stack of files being loaded.
void pop_loading_source();
// How many dictionary files the thread is loading right now.
std::size_t loading_depth();

// ---- probes for tests ----

// The dictionary files the thread has read (a file is read once per
// outermost load, however often it is merged).
std::uint64_t files_read();
// The merged dictionaries the thread's lookups have asked.
std::uint64_t merged_dictionaries_asked();

// The lookup of an element: the element's resources, its applied style's
// (BasedOn chain, most derived first) and template's, then the same for
// each ancestor (the parent, else the logical parent), then the
// application scope. `Element::find_resource` calls it.
std::optional<xaml::Value> find_from_element(const xaml::ElementPtr& element, const xaml::ResourceKey& key);
// `Element::find_resource`, the answer of the element resolver.
std::optional<xaml::Value> find_resource_in_scope(const xaml::ElementPtr& element, const xaml::ResourceKey& key);

// The application dictionary, then the theme dictionary, then the system's
// value of a static key.
std::optional<xaml::Value> find_application_resource(const xaml::ResourceKey& key);
// The theme dictionary alone; none for a type key.
std::optional<xaml::Value> find_theme_resource(const xaml::ResourceKey& key);
// The application scope with a String key.
std::optional<xaml::Value> find_resource(std::string_view name);
// The text of a String resource of the application scope; none otherwise.
std::optional<std::string> find_string(std::string_view name);

// The thread's application dictionary, created empty on first use.
DictionaryPtr application_resources();
// The thread's theme dictionary (none until one is installed).
DictionaryPtr theme_resources();
void set_theme_resources(DictionaryPtr dictionary);

}  // namespace resources

namespace tree {
// Replaces the thread's application dictionary.
void set_application_resources(xaml::DictionaryPtr dictionary);
}  // namespace tree

namespace style {
// The dictionary that a Resources property value describes: a single
// ResourceDictionary element, a single other element as its one entry, or
// a list of entries (with the owner's resource folder); anything else gives
// an empty dictionary.
xaml::DictionaryPtr resources_from_node(const xaml::Value& value, const xaml::XamlNode& owner,
                                        std::vector<xaml::Diagnostic>& diagnostics);
}  // namespace style
