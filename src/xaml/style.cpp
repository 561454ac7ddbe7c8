/*
 * Collects a style and its BasedOn ancestors, at most max_chain of them, ordered with the furthest
 * ancestor first and the given style last.
 */
#include "xaml/style.h"

#include <algorithm>

namespace xaml {

std::vector<std::shared_ptr<const Style>> Style::based_on_chain(const std::shared_ptr<const Style>& style) {
    std::vector<std::shared_ptr<const Style>> chain;
    for (std::shared_ptr<const Style> s = style; s && chain.size() < max_chain; s = s->based_on) chain.push_back(s);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

}  // namespace xaml
