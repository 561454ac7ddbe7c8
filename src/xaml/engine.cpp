// The engine put together.

#include "xaml/engine.h"

#include "xaml/accessibility/accessibility.h"
#include "xaml/controls/controls.h"
#include "xaml/layout/grid.h"
#include "xaml/layout/hooks.h"
#include "xaml/layout/scroll_viewer.h"
#include "xaml/layout/track.h"
#include "xaml/media/media.h"
#include "xaml/popup/hooks.h"
#include "xaml/styling/binding.h"
#include "xaml/styling/builtin_styles.h"
#include "xaml/styling/change_reactions.h"
#include "xaml/text/install.h"
#include "xaml/window/focus.h"
#include "xaml/window/host_window.h"
#include "xaml/window/thumb_drag.h"

namespace engine {

void install() {
    // Change reactions and binding hooks are plugged in before the layout rules and the areas that
    // build on them.
    reactions::install();
    binding::install_hooks();

    // The current layout hooks are copied, and each rule set adds its functions to the copy. A
    // single set_hooks then installs all of them together, keeping whatever the copy already held.
    layout::Hooks sizes = layout::hooks();
    layout::install_grid_rules(sizes);
    layout::install_track_rules(sizes);
    layout::install_scroll_rules(sizes);
    layout::set_hooks(sizes);

    // Text, media and host windows come before focus, controls, popups and accessibility. The
    // built-in styles are installed last, once every area is plugged in.
    text::install();
    media::install();
    host::install();
    host::install_drags();
    focus::install();
    controls::install();
    popup::install();
    accessibility::install();

    // Registers the engine's converters too.
    builtin_styles::install();
}

}  // namespace engine
