#pragma once
// What tests that plug whole areas of the engine in share: the hook tables
// above the layout, render and host-window ones (which their own fixtures
// keep) saved while a guard lives and put back when it goes: applying and
// styling, the element tree's hooks and the change reactions.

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

}  // namespace xaml::test
