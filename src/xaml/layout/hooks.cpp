// The size rules other areas install.

#include "xaml/layout/hooks.h"

namespace layout {

namespace {

Hooks installed_hooks;

}  // namespace

void set_hooks(const Hooks& hooks) { installed_hooks = hooks; }

const Hooks& hooks() { return installed_hooks; }

}  // namespace layout
