#pragma once
// The subscribers of one record: callbacks by token (1, 2, 3, ... per
// record), called in subscription order on a copy of the list, so that a
// callback may subscribe, unsubscribe or read while the others wait.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tlx {

template <class Callback>
class SubscriberList {
public:
    std::uint64_t add(Callback callback) {
        const std::uint64_t token = next_token_++;
        entries_.emplace_back(token, std::make_shared<Callback>(std::move(callback)));
        return token;
    }
    void remove(std::uint64_t token) {
        std::erase_if(entries_, [token](const auto& entry) { return entry.first == token; });
    }
    template <class... Args>
    void call(const Args&... args) const {
        const auto copies = entries_;
        for (const auto& [token, callback] : copies)
            if (callback && *callback) (*callback)(args...);
    }

private:
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Callback>>> entries_;
    std::uint64_t next_token_ = 1;
};

}  // namespace tlx
