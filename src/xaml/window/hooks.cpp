// The parts other areas install into the host windows.

#include "xaml/window/hooks.h"

namespace host {

namespace {

Hooks installed_hooks;

}  // namespace

void set_hooks(const Hooks& hooks) { installed_hooks = hooks; }

const Hooks& hooks() { return installed_hooks; }

}  // namespace host
