// The layout pass's services that the element tree relies on.

#include "xaml/layout/layout.h"

#include <utility>

#include "xaml/tree/attachments.h"

namespace layout {

void request_layout(const xaml::ElementPtr& element) {
    using xaml::Element;
    const auto info = Element::attachment<xaml::RootHostInfo>(Element::visual_root(element));
    if (!info || std::exchange(info->layout_requested, true)) return;
    const auto callback = info->layout_request_callback.get("the layout-request callback");
    if (callback) (*callback)();
}

}  // namespace layout
