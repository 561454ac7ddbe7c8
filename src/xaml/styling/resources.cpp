/*
 * Resource dictionaries keep keyed markup entries and build a value when a lookup reaches one; a
 * shared entry's value is cached along with whether it was built from its own markup alone.
 * Per-thread state lives in one ThreadResources reached through thread_resources: the application
 * and theme dictionaries, the stack and memo of dictionary files being loaded, the walk counter
 * and the test counters. A lookup goes find, then visit_merged (an iterative walk that stamps each
 * dictionary with the walk's number), then find_own, which builds through
 * convert::build_object_value with a WatchedResolver. replace_merged uses the cached flags to
 * empty dependent values and report the keys that may now differ. Files come in through
 * load_dictionary, then read_dictionary, then build_dictionary; element lookups walk ancestors,
 * their styles and templates, then the application scope.
 */
#include "xaml/styling/resources.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>
#include <unordered_set>

#include "base/files.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/asset_store.h"
#include "xaml/styling/budget.h"
#include "xaml/types/lexical.h"
#include "xaml/types/statics.h"
#include "xaml/styling/style.h"
#include "xaml/types/types.h"

namespace xaml {

namespace {

// The calling thread's resource state; application is created on first use by
// application_resources, and theme stays null until set_theme_resources installs one.
struct ThreadResources {
    DictionaryPtr application;
    DictionaryPtr theme;
    // The files being loaded, innermost last, in the form that compares them.
    std::vector<std::string> loading;
    // The files the outermost load has loaded so far, by the same form.
    std::unordered_map<std::string, tlx::Result<DictionaryPtr>, KeyedTextHash, std::equal_to<>> loaded;
    // How many resources are being built, one inside the other.
    std::size_t build_depth = 0;
    // The last walk over merged dictionaries.
    std::uint64_t walk = 0;
    // Test counters: files_read counts every read_dictionary call, failed reads included;
    // merged_asked counts the dictionaries other than the starting one that find asks.
    std::uint64_t files_read = 0;
    std::uint64_t merged_asked = 0;
    // The stacks of finished walks, empty, kept for the next walks.
    std::vector<std::vector<DictionaryPtr>> spare_stacks;
};

// Returns the calling thread's instance from a PerThread holder, so threads never share these
// maps, stacks or counters.
ThreadResources& thread_resources() {
    static tlx::PerThread<ThreadResources> states;
    return states.get_or_leaked();
}

// The stack of one walk over merged dictionaries: a kept one when there is
// one (walks are many, mostly short; a visit may start a walk of its own,
// which takes another), given back empty.
class WalkStack {
public:
    // Takes the most recently returned spare stack when there is one, keeping its capacity;
    // otherwise the walk starts with a new empty vector.
    WalkStack() {
        auto& spare = thread_resources().spare_stacks;
        if (!spare.empty()) {
            stack_ = std::move(spare.back());
            spare.pop_back();
        }
    }
    // Clearing first drops the walk's references to dictionaries; the empty vector rejoins the
    // pool only while fewer than max_spare are kept, otherwise it is freed with this object.
    ~WalkStack() {
        stack_.clear();
        auto& spare = thread_resources().spare_stacks;
        if (spare.size() < max_spare) spare.push_back(std::move(stack_));
    }
    WalkStack(const WalkStack&) = delete;
    WalkStack& operator=(const WalkStack&) = delete;
    // The vector the walk pushes onto and pops from.
    std::vector<DictionaryPtr>& operator*() { return stack_; }

private:
    static constexpr std::size_t max_spare = 8;
    std::vector<DictionaryPtr> stack_;
};

// Counts a resource build for as long as it lives.
struct BuildDepth {
    // The count rises on construction and falls on destruction, so it is restored even when a
    // build leaves by an exception.
    BuildDepth() { ++thread_resources().build_depth; }
    ~BuildDepth() { --thread_resources().build_depth; }
    BuildDepth(const BuildDepth&) = delete;
    BuildDepth& operator=(const BuildDepth&) = delete;
};

// Passes a build's lookups on and notes that there were some.
class WatchedResolver final : public MarkupResolver {
public:
    // Holds the inner resolver by reference; in find_own both live on the same stack frame, so the
    // inner one outlives this wrapper.
    explicit WatchedResolver(const MarkupResolver& inner) : inner_(inner) {}
    // The flag is set before delegating, so a lookup that finds nothing still marks the build as
    // dependent on its surroundings.
    std::optional<Value> resolve(const ResourceKey& key) const override {
        asked_ = true;
        return inner_.resolve(key);
    }
    bool asked() const { return asked_; }

private:
    const MarkupResolver& inner_;
    // Mutable because resolve is a const override.
    mutable bool asked_ = false;
};

// Whether a built value carries resources of its own, whose cached values
// may depend on the dictionaries around: a style's (along its BasedOn
// chain), a template's, a dictionary, or such a value among an array's items.
bool carries_resources(const Value& value, bool in_array = false) {
    // Follows BasedOn at most Style::max_chain steps; for A based on B based on C where only C has
    // resources, the third step answers true.
    if (const auto style = value.shared_style()) {
        std::size_t followed = 0;
        for (const Style* s = style.get(); s && followed < Style::max_chain; s = s->based_on.get(), ++followed)
            if (s->resources) return true;
        return false;
    }
    if (const auto templ = value.shared_template()) return templ->resources != nullptr;
    // A dictionary value always counts as carrying resources.
    if (value.downcast_object<ResourceDictionary>()) return true;
    // Items are checked one level deep; an array nested in an array answers true without being
    // opened, so the recursion never goes past two levels.
    if (const ValueList* items = value.as_array()) {
        // An array in an array is taken to carry some.
        if (in_array) return true;
        return std::any_of(items->begin(), items->end(), [](const Value& item) { return carries_resources(item, true); });
    }
    return false;
}

}  // namespace

// ---- what changed ----

ResourceChange ResourceChange::everything() {
    // A change that stands for every key; may_differ answers true for all.
    ResourceChange change;
    change.everything_ = true;
    return change;
}

// Once everything is set, keys are not stored, since may_differ already answers true.
void ResourceChange::add(const ResourceKey& key) {
    if (!everything_) keys_.insert(key);
}

void ResourceChange::add_static_names() { static_names_ = true; }

// Merging an everything change replaces this one outright; otherwise the static-name flag is ORed,
// and keys are copied only while this change is not everything.
void ResourceChange::add(const ResourceChange& other) {
    if (other.everything_) {
        *this = everything();
        return;
    }
    static_names_ = static_names_ || other.static_names_;
    if (everything_) return;
    keys_.insert(other.keys_.begin(), other.keys_.end());
}

// Checked in order: everything, then the static-name flag for Static keys, then the listed keys;
// with add_static_names, a Static key answers true even when unlisted.
bool ResourceChange::may_differ(const ResourceKey& key) const {
    if (everything_) return true;
    if (static_names_ && key.kind == ResourceKey::Kind::Static) return true;
    return keys_.count(key) != 0;
}

// The key's kind is folded into the hash's key.
std::size_t KeyedResourceHash::operator()(const ResourceKey& key) const {
    // The kind is the tweak, so equal names of different kinds hash differently; Type keys hash
    // the raw bytes of key.type, the others their name.
    const auto tweak = static_cast<std::uint64_t>(key.kind);
    if (key.kind == ResourceKey::Kind::Type)
        return static_cast<std::size_t>(
            hash.hash(std::string_view(reinterpret_cast<const char*>(&key.type), sizeof key.type), tweak));
    return static_cast<std::size_t>(hash.hash(key.name(), tweak));
}

// ---- dictionaries ----

DictionaryPtr ResourceDictionary::create(std::optional<std::string> source) {
    // The Private tag makes create the only way to construct, and every dictionary lives in a
    // shared_ptr.
    return std::make_shared<ResourceDictionary>(Private{}, std::move(source));
}

// The added-value map and the cache start empty.
ResourceDictionary::ResourceDictionary(Private, std::optional<std::string> source)
    : source_(std::move(source)),
      added_(ResourceValueMap()),
      cache_(std::unordered_map<ResourceKey, Cached, KeyedResourceHash>()) {}

// Sums the probes of the entry index and of the added-value map, the latter under a read borrow.
std::uint64_t ResourceDictionary::lookup_probes(const DictionaryPtr& dictionary) {
    return xaml::lookup_probes(dictionary->index_) +
           xaml::lookup_probes(*dictionary->added_.borrow("a dictionary's added values"));
}

// A later equal key overwrites the index slot; adding "A" twice leaves two entries and index_["A"]
// == 1.
void ResourceDictionary::add_entry(ResourceKey key, NodePtr node) {
    index_[key] = entries_.size();
    entries_.push_back({std::move(key), std::move(node)});
}

// The swap leaves the old value, or a default Value for a new key, in the parameter, which is
// destroyed when the function returns, after the borrow's block has closed.
void ResourceDictionary::insert(const DictionaryPtr& dictionary, ResourceKey key, Value value) {
    {
        auto added = dictionary->added_.borrow_mut("a dictionary's added values");
        std::swap((*added)[std::move(key)], value);
    }
    // The replaced value is released here, after the borrow ended.
}

// `removed` is declared outside the borrow's block, so the removed value is destroyed after the
// borrow ends; a missing key returns before anything changes.
void ResourceDictionary::remove_value(const DictionaryPtr& dictionary, const ResourceKey& key) {
    Value removed;
    {
        auto added = dictionary->added_.borrow_mut("a dictionary's added values");
        const auto it = added->find(key);
        if (it == added->end()) return;
        removed = std::move(it->second);
        added->erase(it);
    }
}

// Answers a copy of the added value under a read borrow; added values are never built or cached.
std::optional<Value> ResourceDictionary::added_value(const DictionaryPtr& dictionary, const ResourceKey& key) {
    auto added = dictionary->added_.borrow("a dictionary's added values");
    const auto it = added->find(key);
    if (it == added->end()) return std::nullopt;
    return it->second;
}

// Appended last, so find, which walks last-added-first, asks it before the earlier ones.
void ResourceDictionary::add_merged(const DictionaryPtr& dictionary, DictionaryPtr other) {
    dictionary->merged_.borrow_mut("a dictionary's merged list")->push_back(std::move(other));
}

// Swapping into a local means the merged dictionaries are released when `released` goes out of
// scope, after the borrow guard from this statement.
void ResourceDictionary::clear_merged(const DictionaryPtr& dictionary) {
    std::vector<DictionaryPtr> released;
    released.swap(*dictionary->merged_.borrow_mut("a dictionary's merged list"));
}

// A linear search over the keys of this dictionary's entries currently being built.
bool ResourceDictionary::on_build_stack(const ResourceKey& key) const {
    auto stack = build_stack_.borrow("a dictionary's build stack");
    return std::find(stack->begin(), stack->end(), key) != stack->end();
}

// The starting dictionary is visited before any stack is taken; with no merged list the walk ends
// there. Each walk gets a fresh number from the thread counter, so a dictionary whose visited_
// holds an older number counts as unseen.
template <class Visit>
bool ResourceDictionary::visit_merged(const DictionaryPtr& dictionary, bool last_added_first, Visit&& visit) {
    if (visit(dictionary)) return true;
    if (dictionary->merged_.borrow("a dictionary's merged list")->empty()) return false;
    // Without recursion, and each dictionary once: files merged by files
    // that are merged again and again make a graph with far more paths than
    // dictionaries. The lists are copied onto the stack under short borrows
    // (a visit may build values that merge dictionaries).
    WalkStack stack;
    // Refers to the pooled vector; it is handed back empty when `stack` is destroyed.
    std::vector<DictionaryPtr>& pending = *stack;
    // For merged [A, B, C] with last_added_first, the pushes are A, B, C and C is popped first;
    // otherwise they are C, B, A and A is popped first.
    const auto push_merged = [&](const ResourceDictionary& d) {
        auto merged = d.merged_.borrow("a dictionary's merged list");
        // The one asked first goes last onto the stack.
        if (last_added_first)
            pending.insert(pending.end(), merged->begin(), merged->end());
        else
            pending.insert(pending.end(), merged->rbegin(), merged->rend());
    };
    const std::uint64_t walk = ++thread_resources().walk;
    dictionary->visited_ = walk;
    push_merged(*dictionary);
    // Popping and then pushing the popped dictionary's merged list makes the walk depth first: C's
    // merged dictionaries are asked before B.
    while (!pending.empty()) {
        const DictionaryPtr d = std::move(pending.back());
        pending.pop_back();
        if (d->visited_ == walk) continue;
        d->visited_ = walk;
        if (visit(d)) return true;
        push_merged(*d);
    }
    return false;
}

// Added values win over entries; an entry's value comes from the cache for shared nodes, otherwise
// it is built here with the caller's resolver.
std::optional<Value> ResourceDictionary::find_own(const DictionaryPtr& dictionary, const ResourceKey& key,
                                                  const MarkupResolver& resolver) {
    ResourceDictionary& d = *dictionary;
    if (auto added = added_value(dictionary, key)) return added;
    const auto at = d.index_.find(key);
    // An entry whose key is already being built in this dictionary answers none, so the lookup
    // goes on to merged dictionaries or the resolver's outer scopes instead of recursing.
    if (at == d.index_.end() || d.on_build_stack(key)) return std::nullopt;
    const NodePtr node = d.entries_[at->second].node;
    // Only shared entries use the cache; unshared ones are built anew on every lookup.
    if (node->shared) {
        std::optional<Cached> cached;
        {
            auto cache = d.cache_.borrow("a dictionary's cache");
            // The cached entry is copied out under a short borrow so the borrow is gone before the
            // value is returned.
            if (const auto it = cache->find(key); it != cache->end()) cached = it->second;
        }
        if (cached) {
            // When budget::admit refuses the recorded depth for this node, the answer is an empty
            // Value, not none, so find stops here rather than asking merged dictionaries.
            if (!budget::admit(cached->levels, *node)) return Value();
            return std::move(cached->value);
        }
    }
    // At max_build_depth nested builds (64) the lookup gives up with a diagnostic on this
    // dictionary and answers none.
    if (thread_resources().build_depth >= resources::max_build_depth) {
        d.add_diagnostics({diagnostic_at(*node, fmt::format("{} refers to resources nested more than {} deep",
                                                            key.display(), resources::max_build_depth))});
        return std::nullopt;
    }
    // The key goes on the build stack before building, so a nested lookup of the same key skips
    // this entry.
    d.build_stack_.borrow_mut("a dictionary's build stack")->push_back(key);
    std::vector<Diagnostic> diagnostics;
    Cached built;
    const WatchedResolver watched(resolver);
    // A snapshot of the statics read counter; a different count after the build means static names
    // were read.
    const std::uint64_t outside_reads = statics::outside_reads();
    {
        // The depth counter and the meter live only for the build; levels are read before the
        // meter is destroyed.
        const BuildDepth depth;
        const budget::DepthMeter meter;
        built.value = convert::build_object_value(node, watched, diagnostics);
        built.levels = meter.levels();
    }
    // Self-contained only when the build asked the resolver nothing, read no static names and
    // produced a value without resources of its own; replace_merged keeps exactly these cached
    // values.
    built.self_contained =
        !watched.asked() && statics::outside_reads() == outside_reads && !carries_resources(built.value);
    {
        // Erasing every copy removes just the one pushed above, because the check at the top keeps
        // a second copy from being pushed.
        auto stack = d.build_stack_.borrow_mut("a dictionary's build stack");
        stack->erase(std::remove(stack->begin(), stack->end(), key), stack->end());
    }
    d.add_diagnostics(std::move(diagnostics));
    if (node->shared) {
        // The new value is swapped in under the borrow; whatever the slot held leaves in
        // `replaced`, which is declared before the guard and so is destroyed after the borrow
        // ends.
        Cached replaced = built;
        auto cache = d.cache_.borrow_mut("a dictionary's cache");
        std::swap((*cache)[key], replaced);
    }
    return std::move(built.value);
}

// Asks dictionaries last-added-first and stops at the first that answers, so a build inside may
// start walks of its own.
std::optional<Value> ResourceDictionary::find(const DictionaryPtr& dictionary, const ResourceKey& key,
                                              const MarkupResolver& resolver) {
    std::optional<Value> found;
    // Answering stops the walk at once: a build inside may start walks of its own.
    visit_merged(dictionary, true, [&](const DictionaryPtr& d) {
        // The starting dictionary is not counted as merged.
        if (d != dictionary) ++thread_resources().merged_asked;
        found = find_own(d, key, resolver);
        return found.has_value();
    });
    return found;
}

// Checks added values and the index only: nothing is built, and a key currently being built still
// counts.
bool ResourceDictionary::contains(const DictionaryPtr& dictionary, const ResourceKey& key) {
    return visit_merged(dictionary, true, [&](const DictionaryPtr& d) {
        return added_value(d, key).has_value() || d->index_.count(key) != 0;
    });
}

// The visit never stops the walk, so every reachable dictionary is listed once, in lookup order.
std::vector<DictionaryPtr> ResourceDictionary::lookup_order(const DictionaryPtr& dictionary) {
    std::vector<DictionaryPtr> order;
    visit_merged(dictionary, true, [&](const DictionaryPtr& d) {
        order.push_back(d);
        return false;
    });
    return order;
}

// Every entry is added, including an earlier entry whose key a later one overrides, and then every
// added value.
void ResourceDictionary::add_keys_to(ResourceChange& change) const {
    for (const Entry& entry : entries_) change.add(entry.key);
    for (const auto& [key, value] : *added_.borrow("a dictionary's added values")) change.add(key);
}

// Both orders include the dictionary itself, which is always kept.
ResourceChange ResourceDictionary::replace_merged(const DictionaryPtr& dictionary, std::vector<DictionaryPtr> merged) {
    const std::vector<DictionaryPtr> before = lookup_order(dictionary);
    {
        std::vector<DictionaryPtr> released = std::move(merged);
        std::swap(*dictionary->merged_.borrow_mut("a dictionary's merged list"), released);
        // The dictionaries merged before leave after the list's borrow ends.
    }
    const std::vector<DictionaryPtr> after = lookup_order(dictionary);

    ResourceChange change;
    // Membership is by address.
    const auto set_of = [](const std::vector<DictionaryPtr>& list) {
        std::unordered_set<const ResourceDictionary*> set;
        for (const DictionaryPtr& d : list) set.insert(d.get());
        return set;
    };
    const auto before_set = set_of(before), after_set = set_of(after);
    // For before [D, A, B] and after [D, B, A, C], C's keys are added as new, and because
    // kept_before [D, A, B] differs from kept_after [D, B, A], every key of every dictionary in
    // `after` is added.
    std::vector<const ResourceDictionary*> kept_before, kept_after;
    for (const DictionaryPtr& d : before) {
        if (after_set.count(d.get())) kept_before.push_back(d.get());
        else d->add_keys_to(change);
    }
    for (const DictionaryPtr& d : after) {
        if (before_set.count(d.get())) kept_after.push_back(d.get());
        else d->add_keys_to(change);
    }
    // The dictionaries kept in another order may answer a key in another order.
    if (kept_before != kept_after)
        for (const DictionaryPtr& d : after) d->add_keys_to(change);

    // Only dictionaries still reachable are swept; a non-self-contained value's key is reported
    // and its value moved to `emptied`, destroyed at the end of each pass after the borrow.
    for (const DictionaryPtr& d : after) {
        std::vector<Cached> emptied;
        {
            auto cache = d->cache_.borrow_mut("a dictionary's cache");
            for (auto it = cache->begin(); it != cache->end();) {
                if (it->second.self_contained) {
                    ++it;
                    continue;
                }
                change.add(it->first);
                emptied.push_back(std::move(it->second));
                it = cache->erase(it);
            }
        }
        // The values are released here, after the borrow ended.
    }
    return change;
}

// Each reachable dictionary's whole cache is swapped into a local, self-contained values included.
void ResourceDictionary::clear_cache(const DictionaryPtr& dictionary) {
    visit_merged(dictionary, false, [](const DictionaryPtr& d) {
        std::unordered_map<ResourceKey, Cached, KeyedResourceHash> taken;
        std::swap(*d->cache_.borrow_mut("a dictionary's cache"), taken);
        // The values are released here, after the borrow ended.
        return false;
    });
}

// Each dictionary's list is copied out under a short borrow, first-added-first.
std::vector<Diagnostic> ResourceDictionary::collect_diagnostics(const DictionaryPtr& dictionary) {
    std::vector<Diagnostic> out;
    visit_merged(dictionary, false, [&](const DictionaryPtr& d) {
        const std::vector<Diagnostic> own = d->diagnostics_.get("a dictionary's diagnostics");
        out.insert(out.end(), own.begin(), own.end());
        return false;
    });
    return out;
}

// The cap is checked before each diagnostic and duplicates are found by equality with a linear
// search, so a batch stops adding once the list holds max_diagnostics.
void ResourceDictionary::add_diagnostics(std::vector<Diagnostic> diagnostics) {
    auto list = diagnostics_.borrow_mut("a dictionary's diagnostics");
    for (Diagnostic& d : diagnostics) {
        if (list->size() >= max_diagnostics) break;
        if (std::find(list->begin(), list->end(), d) == list->end()) list->push_back(std::move(d));
    }
}

// ---- resolvers ----

std::optional<Value> ElementResolver::resolve(const ResourceKey& key) const {
    // Building with this resolver starts each lookup from the stored element.
    return Element::find_resource(element_, key);
}

// Entries built with this resolver look their references up in the application scope.
std::optional<Value> ApplicationResolver::resolve(const ResourceKey& key) const {
    return resources::find_application_resource(key);
}

}  // namespace xaml

namespace resources {

using xaml::ContentItem;
using xaml::Diagnostic;
using xaml::ResourceDictionary;
using xaml::ResourceKey;
using xaml::Value;
using xaml::XamlNode;

namespace {

// The form in which two spellings of one file compare equal: the file
// system's canonical absolute path (else the absolute path, else the path
// as given), normalised.
std::string file_identity(std::string_view path) {
    // canonical fails for a path that does not exist, and then absolute is tried; if that fails
    // too, the path as given is used. "dir/../a.xaml" and "a.xaml" match only when the file
    // resolves.
    const std::filesystem::path given(tlx::to_wide(path));
    std::error_code error;
    std::filesystem::path full = std::filesystem::canonical(given, error);
    if (error) full = std::filesystem::absolute(given, error);
    return assets::normalize_path(error ? std::string(path) : tlx::to_utf8(full.wstring()));
}

// The flag is passed to the parser, which is told the text was decoded.
struct DecodedText {
    std::string text;
    bool from_utf16 = false;
};

// UTF-8 after its byte-order mark or without one, or UTF-16LE after its
// byte-order mark; malformed sequences become U+FFFD.
DecodedText decode_text(std::string_view bytes) {
    // A UTF-8 mark is stripped and decoding goes on; a UTF-16LE mark returns at once with the rest
    // decoded and the flag set.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    else if (bytes.starts_with("\xFF\xFE")) return {tlx::decode_utf16(bytes.substr(2), true), true};
    if (tlx::is_valid_utf8(bytes)) return {std::string(bytes)};
    return {tlx::to_utf8(tlx::to_wide(bytes))};
}

// Pops the file off the loading stack; the outermost load forgets the
// files it loaded.
struct PopLoadingSource {
    PopLoadingSource() = default;
    PopLoadingSource(const PopLoadingSource&) = delete;
    PopLoadingSource& operator=(const PopLoadingSource&) = delete;
    // Every guard pops one entry; when the stack becomes empty, the memo is swapped into a local,
    // so the thread is left with an empty map and the loaded results are released afterwards.
    ~PopLoadingSource() {
        pop_loading_source();
        if (loading_depth() != 0) return;
        std::unordered_map<std::string, tlx::Result<DictionaryPtr>, xaml::KeyedTextHash, std::equal_to<>> loaded;
        std::swap(loaded, xaml::thread_resources().loaded);
    }
};

}  // namespace

// The node's own resource folder is used, and no source path.
DictionaryPtr dictionary_from_node(const xaml::NodePtr& node, std::vector<Diagnostic>& diagnostics) {
    return build_dictionary(*node, node->content_items(), xaml::folders_of(*node).resource_folder, diagnostics,
                            std::nullopt);
}

DictionaryPtr build_dictionary(const XamlNode& node, std::span<const ContentItem> items,
                               const std::optional<std::string>& resource_folder,
                               std::vector<Diagnostic>& diagnostics, std::optional<std::string> source) {
    DictionaryPtr dictionary = ResourceDictionary::create(std::move(source));
    // When the budget level refuses the node, the new empty dictionary is answered without reading
    // anything.
    const budget::Level level(node);
    if (!level) return dictionary;
    // Only a resources-type node reads Source and MergedDictionaries; for any other node only the
    // items become entries.
    if (types::type_kind(node.type) == xaml::TypeKind::Resources) {
        // The last value named Source is used; a value that is neither Text nor String is ignored
        // without a diagnostic.
        const Value* source_value = xaml::last_named_value(node, "Source");
        if (source_value && (source_value->is(xaml::ValueKind::Text) || source_value->is(xaml::ValueKind::String))) {
            const convert::UriBases bases{xaml::folders_of(node).document_folder, resource_folder};
            // When the pack URI does not resolve, nothing is merged and no diagnostic is added; a
            // failed load adds its error message.
            if (const auto path = convert::resolve_pack_uri(*source_value->shared_text(), bases)) {
                // The Source dictionary is merged before the MergedDictionaries items, so a lookup
                // asks it after them.
                auto loaded = load_dictionary(*path, resource_folder);
                if (loaded)
                    ResourceDictionary::add_merged(dictionary, std::move(loaded.value()));
                else
                    diagnostics.push_back(xaml::diagnostic_at(node, loaded.error().message));
            }
        }
        const Value* merged = xaml::last_named_value(node, "MergedDictionaries");
        if (merged && merged->is(xaml::ValueKind::Items)) {
            for (const ContentItem& item : *merged->shared_items()) {
                // Text among the merged items is skipped silently, unlike text among entries.
                if (item.is_text()) continue;
                if (types::type_kind(item.node->type) == xaml::TypeKind::Resources)
                    ResourceDictionary::add_merged(dictionary, dictionary_from_node(item.node, diagnostics));
                else
                    diagnostics.push_back(
                        xaml::diagnostic_at(*item.node, "MergedDictionaries can only contain ResourceDictionary"));
            }
        }
    }
    // Each item is either reported (text, or a node without x:Key) or becomes an entry; an equal
    // key later in the list takes over the index.
    for (const ContentItem& item : items) {
        if (item.is_text()) {
            diagnostics.push_back(
                xaml::diagnostic_at(node, fmt::format("unexpected text {} in resources", xaml::lex::quoted_value(*item.text))));
        } else if (!item.node->key) {
            diagnostics.push_back(xaml::diagnostic_at(
                *item.node,
                fmt::format("{} in a resource dictionary needs an x:Key", types::type_name(item.node->type))));
        } else {
            dictionary->add_entry(*item.node->key, item.node);
        }
    }
    return dictionary;
}

namespace {

// Reads, parses and builds a dictionary file; `local` is the checked form
// of `path`, which the messages name.
tlx::Result<DictionaryPtr> read_dictionary(std::string_view path, const std::string& local,
                                           std::optional<std::string_view> resource_folder) {
    // Counted before reading, so failures count too.
    ++xaml::thread_resources().files_read;
    DecodedText text;
    // The embedded-file store is tried first, under the checked path.
    if (const auto embedded = assets::get(local)) {
        text = decode_text(std::string_view(reinterpret_cast<const char*>(embedded->data()), embedded->size()));
    } else {
        auto bytes = files::read_all(local);
        // The read error names the path as given, not the checked one.
        if (!bytes) return tlx::fail(fmt::format("{}: {}", path, bytes.error().message));
        text = decode_text(*bytes);
    }
    // Decoded from UTF-16, the text no longer is what its declaration names.
    auto parsed = node::parse_xaml(text.text, path, resource_folder, {.decoded = text.from_utf16});
    // A parse failure is passed back unchanged.
    if (!parsed) return parsed.error();
    const xaml::NodePtr& root = parsed->root;
    // Any root that is not a resources type fails the load, whatever else the file holds.
    if (types::type_kind(root->type) != xaml::TypeKind::Resources)
        return tlx::fail(fmt::format("{} is a {}, not a ResourceDictionary", path, types::type_name(root->type)));
    std::vector<Diagnostic> diagnostics = std::move(parsed->diagnostics);
    // The resource folder is copied into an owned string for build_dictionary.
    const std::optional<std::string> folder =
        resource_folder ? std::optional<std::string>(*resource_folder) : std::nullopt;
    // The path as given becomes the dictionary's source.
    DictionaryPtr dictionary = build_dictionary(*root, root->content_items(), folder, diagnostics, std::string(path));
    // Parse and build diagnostics end up on the dictionary, not with the caller.
    dictionary->add_diagnostics(std::move(diagnostics));
    return dictionary;
}

}  // namespace

// Checks in order: a local path, self-inclusion, the memo, then the nesting limit; only then is
// the file read.
tlx::Result<DictionaryPtr> load_dictionary(std::string_view path, std::optional<std::string_view> resource_folder) {
    // The file is opened by the path checked here, with its ".." resolved.
    const std::optional<std::string> local = convert::local_path(path);
    // A path convert::local_path rejects fails before any file is opened.
    if (!local) return tlx::fail(fmt::format("{} names another machine", path));
    std::string identity = file_identity(*local);
    xaml::ThreadResources& thread = xaml::thread_resources();
    // Compared by identity, so a file reached again under another spelling still counts as
    // including itself.
    if (std::find(thread.loading.begin(), thread.loading.end(), identity) != thread.loading.end())
        return tlx::fail(fmt::format("{} includes itself", path));
    // Within one outermost load a file is loaded once: a file that merges
    // the next one three times, down a chain of sixteen, is not read 3^15
    // times. Its relative image paths depend on the resource folder too.
    std::string memo_key = identity + '\n' + std::string(resource_folder.value_or(""));
    // A memo hit answers the stored result: the same dictionary pointer, or the same error.
    if (const auto it = thread.loaded.find(memo_key); it != thread.loaded.end()) return it->second;
    // With 16 files already loading, the 17th fails.
    if (thread.loading.size() >= max_nesting)
        return tlx::fail(fmt::format("{}: dictionaries are nested more than {} deep", path, max_nesting));
    // The guard pops the identity on every exit, exceptions included, and empties the memo when
    // the outermost load ends.
    thread.loading.push_back(std::move(identity));
    const PopLoadingSource pop;
    tlx::Result<DictionaryPtr> result = read_dictionary(path, *local, resource_folder);
    // Failures are memoised as well as successes, so a broken file merged several times reports
    // the same error without being read again.
    xaml::thread_resources().loaded.insert_or_assign(std::move(memo_key), result);
    return result;
}

// Does nothing when no file is loading.
void pop_loading_source() {
    std::vector<std::string>& loading = xaml::thread_resources().loading;
    if (!loading.empty()) loading.pop_back();
}

std::size_t loading_depth() { return xaml::thread_resources().loading.size(); }

std::uint64_t files_read() { return xaml::thread_resources().files_read; }
std::uint64_t merged_dictionaries_asked() { return xaml::thread_resources().merged_asked; }

// ---- lookup ----

std::optional<Value> find_from_element(const xaml::ElementPtr& element, const ResourceKey& key) {
    using xaml::Element;
    // The resolver keeps the starting element, so an entry found in an ancestor's dictionary is
    // still built with lookups starting from this element.
    const xaml::ElementResolver resolver(element);
    // The loop asks each element the walk yields, stopping at the first answer.
    xaml::Ancestors walk(element);
    while (const xaml::ElementPtr e = walk.next()) {
        if (const DictionaryPtr own = Element::resources(e))
            if (auto found = ResourceDictionary::find(own, key, resolver)) return found;
        // Each style in the chain with resources is asked, at most Style::max_chain steps.
        if (const auto style = Element::applied_style(e)) {
            // The style keeps its BasedOn chain alive; the most derived style first.
            std::size_t followed = 0;
            for (const xaml::Style* s = style.get(); s && followed < xaml::Style::max_chain;
                 s = s->based_on.get(), ++followed)
                if (s->resources)
                    if (auto found = ResourceDictionary::find(s->resources, key, resolver)) return found;
        }
        if (const auto templ = Element::applied_template(e); templ && templ->resources)
            if (auto found = ResourceDictionary::find(templ->resources, key, resolver)) return found;
    }
    // Nothing in the element chain answered, so the application scope is asked.
    return find_application_resource(key);
}

std::optional<Value> find_resource_in_scope(const xaml::ElementPtr& element, const ResourceKey& key) {
    return xaml::Element::find_resource(element, key);
}

// The application dictionary is asked first, then the theme, then static names.
std::optional<Value> find_application_resource(const ResourceKey& key) {
    const xaml::ApplicationResolver resolver;
    if (auto found = ResourceDictionary::find(application_resources(), key, resolver)) return found;
    if (auto found = find_theme_resource(key)) return found;
    // Only Static keys fall through to the system's values.
    if (key.kind == ResourceKey::Kind::Static) return statics::resolve_static(key.name());
    return std::nullopt;
}

std::optional<Value> find_theme_resource(const ResourceKey& key) {
    // Type keys are never looked up in the theme.
    if (key.kind == ResourceKey::Kind::Type) return std::nullopt;
    const DictionaryPtr theme = theme_resources();
    if (!theme) return std::nullopt;
    // Theme entries are built with the application resolver, so their references start at the
    // application dictionary.
    return ResourceDictionary::find(theme, key, xaml::ApplicationResolver());
}

std::optional<Value> find_resource(std::string_view name) {
    return find_application_resource(ResourceKey::from_name(name));
}

// A resource that is not a string answers none, just like a missing one.
std::optional<std::string> find_string(std::string_view name) {
    const auto found = find_resource(name);
    const std::string* text = found ? found->as_string() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The first call on a thread creates and stores an empty dictionary; later calls answer the same
// one.
DictionaryPtr application_resources() {
    DictionaryPtr& application = xaml::thread_resources().application;
    if (!application) application = ResourceDictionary::create();
    return application;
}

DictionaryPtr theme_resources() { return xaml::thread_resources().theme; }

// The swap leaves the old theme in the parameter, released when the function returns.
void set_theme_resources(DictionaryPtr dictionary) { std::swap(xaml::thread_resources().theme, dictionary); }

}  // namespace resources

namespace tree {

// As with the theme, the old application dictionary leaves in the parameter and is released on
// return.
void set_application_resources(xaml::DictionaryPtr dictionary) {
    std::swap(xaml::thread_resources().application, dictionary);
}

}  // namespace tree

namespace style {

// A resources element becomes its own dictionary; any other single element becomes a one-entry
// dictionary built on the owner node; items become entries; any other value yields an empty
// dictionary.
xaml::DictionaryPtr resources_from_node(const xaml::Value& value, const xaml::XamlNode& owner,
                                        std::vector<xaml::Diagnostic>& diagnostics) {
    const std::optional<std::string> folder = xaml::folders_of(owner).resource_folder;
    if (value.is(xaml::ValueKind::ObjectElement)) {
        const xaml::NodePtr node = value.shared_object_element();
        if (types::type_kind(node->type) == xaml::TypeKind::Resources)
            return resources::dictionary_from_node(node, diagnostics);
        const xaml::ContentItem item = xaml::ContentItem::from_node(node);
        return resources::build_dictionary(owner, {&item, 1}, folder, diagnostics, std::nullopt);
    }
    if (value.is(xaml::ValueKind::Items))
        return resources::build_dictionary(owner, *value.shared_items(), folder, diagnostics, std::nullopt);
    return xaml::ResourceDictionary::create();
}

}  // namespace style
