// Text's part of the engine's hooks.

#include "xaml/text/install.h"

#include "xaml/layout/hooks.h"
#include "xaml/text/measure.h"

namespace text {

void install() {
    layout::Hooks sizes = layout::hooks();
    sizes.text_desired_size = &desired_size;
    layout::set_hooks(sizes);
}

}  // namespace text
