#pragma once
// The subscribers of one record: callbacks by token (1, 2, 3, ... per
// record), called in subscription order on a copy of the list, so that a
// callback may subscribe, unsubscribe or read while the others wait. An
// empty callback is kept under its token but never called: neither `call`
// nor `snapshot` hands it out.
//
// Header-only and standard library only: it belongs to the base layer, so the
// settings store uses it too.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tlx {

template <class Callback>
class SubscriberList {
public:
    std::uint64_t add(Callback callback) {
        return add(next_token_++, std::move(callback));
    }
    // Adds under a token the owner hands out, for an owner whose lists share
    // one counter; the list's own counter is left alone. Gives the token.
    std::uint64_t add(std::uint64_t token, Callback callback) {
        entries_.emplace_back(token, std::make_shared<Callback>(std::move(callback)));
        return token;
    }
    void remove(std::uint64_t token) {
        std::erase_if(entries_, [token](const auto& entry) { return entry.first == token; });
    }
    // Removes the token's entries and hands back their callbacks, for a caller
    // that must destroy them later.
    std::vector<std::shared_ptr<Callback>> take(std::uint64_t token) {
        std::vector<std::shared_ptr<Callback>> removed;
        std::erase_if(entries_, [&](auto& entry) {
            if (entry.first != token) return false;
            removed.push_back(std::move(entry.second));
            return true;
        });
        return removed;
    }
    template <class... Args>
    void call(const Args&... args) const {
        for (const auto& callback : snapshot()) (*callback)(args...);
    }
    // The callable callbacks in subscription order, shared, for callers that
    // combine the answers or make several calls from one copy of the list.
    std::vector<std::shared_ptr<Callback>> snapshot() const {
        std::vector<std::shared_ptr<Callback>> callbacks;
        callbacks.reserve(entries_.size());
        for (const auto& entry : entries_)
            if (entry.second && *entry.second) callbacks.push_back(entry.second);
        return callbacks;
    }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Callback>>> entries_;
    std::uint64_t next_token_ = 1;
};

}  // namespace tlx
