#pragma once
// What tests that plug whole areas of the engine in share: the hook tables
// above the layout, render and host-window ones (which their own fixtures
// keep) saved while a guard lives and put back when it goes: applying and
// styling, the element tree's hooks and the change reactions; and a
// collection of the application's that reports its changes.

#include <cstdint>
#include <functional>
#include <map>

#include "xaml/styling/apply.h"
#include "xaml/styling/change_reactions.h"
#include "xaml/tree/tree.h"

namespace xaml::test {

class SavedEngineHooks {
public:
    SavedEngineHooks() : styling_(apply::styling()), tree_(tree::hooks()), reactions_(reactions::hooks()) {}
    ~SavedEngineHooks() {
        reactions::set_hooks(reactions_);
        tree::set_hooks(tree_);
        apply::set_styling(styling_);
    }
    SavedEngineHooks(const SavedEngineHooks&) = delete;
    SavedEngineHooks& operator=(const SavedEngineHooks&) = delete;

private:
    StylingHooks styling_;
    tree::Hooks tree_;
    reactions::Hooks reactions_;
};

// A collection of the application that reports changes.
class Collection : public CollectionSource {
public:
    ValueList list;
    std::map<std::uint64_t, std::function<void()>> subscribers;
    std::uint64_t next = 1;

    ValueList items() override { return list; }
    std::uint64_t subscribe(std::function<void()> callback) override {
        subscribers.emplace(next, std::move(callback));
        return next++;
    }
    void unsubscribe(std::uint64_t token) override { subscribers.erase(token); }
    void changed() {
        const auto copy = subscribers;
        for (const auto& [token, callback] : copy) callback();
    }
};

}  // namespace xaml::test
