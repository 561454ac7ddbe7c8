#pragma once
// A map whose entries count bytes against a budget: storing an entry drops
// the least recently used others while the total is above the budget (the
// entry just stored always stays, so one entry larger than the budget is
// kept alone). A lookup that finds an entry makes it the most recently
// used. Lookups, stores and drops by budget cost a hash probe and a list
// splice each, whatever the number of entries.

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace media {

template <class Key, class Value, class Hash, class Equal = std::equal_to<Key>>
class BudgetCache {
public:
    explicit BudgetCache(std::uint64_t budget) : budget_(budget) {}

    // The entry's value, made the most recently used; null when absent.
    Value* find(const Key& key) {
        const auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, found->second);
        return &found->second->value;
    }

    // Stores the value under the key (an entry with an equal key goes), then
    // drops least recently used entries other than this one while the total
    // is above the budget.
    void store(const Key& key, Value value, std::uint64_t bytes) {
        if (const auto found = index_.find(key); found != index_.end()) {
            erase(found->second);
        }
        order_.push_front(Node{key, std::move(value), bytes});
        index_.emplace(key, order_.begin());
        total_ += bytes;
        while (total_ > budget_ && order_.size() > 1) erase(std::prev(order_.end()));
    }

    // Drops every entry for which `drop(key, value)` holds.
    template <class Predicate>
    void drop_if(Predicate drop) {
        for (auto it = order_.begin(); it != order_.end();) {
            const auto next = std::next(it);
            if (drop(it->key, it->value)) erase(it);
            it = next;
        }
    }

    void clear() {
        index_.clear();
        order_.clear();
        total_ = 0;
    }

    std::size_t size() const { return order_.size(); }
    std::uint64_t bytes() const { return total_; }

private:
    struct Node {
        Key key;
        Value value;
        std::uint64_t bytes = 0;
    };
    using Iterator = typename std::list<Node>::iterator;

    void erase(Iterator it) {
        total_ -= it->bytes;
        index_.erase(it->key);
        order_.erase(it);
    }

    std::uint64_t budget_;
    std::uint64_t total_ = 0;
    std::list<Node> order_;  // most recently used first
    std::unordered_map<Key, Iterator, Hash, Equal> index_;
};

}  // namespace media
