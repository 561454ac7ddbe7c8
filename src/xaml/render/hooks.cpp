// The drawing parts and services other areas install.

#include "xaml/render/hooks.h"

namespace render {

namespace {

Hooks installed_hooks;

}  // namespace

void set_hooks(const Hooks& hooks) { installed_hooks = hooks; }

const Hooks& hooks() { return installed_hooks; }

}  // namespace render
