#pragma once
// The callback object through which Windows' IAppVisibility service tells
// whether its start menu (the launcher) is open. It keeps the calling
// thread's launcher-visible flag up to date; the start-menu monitor creates
// it, registers it, seeds the flag and reads it.
//
// The object lives in the user-interface thread's single-threaded apartment,
// so its events arrive on that thread.

#include <optional>

struct IAppVisibilityEvents;

namespace app_visibility {

// A new sink with one reference, as its IAppVisibilityEvents interface.
IAppVisibilityEvents* create_sink();

// The calling thread's launcher-visible flag: none until it is first set.
std::optional<bool> launcher_visible();
void set_launcher_visible(bool visible);

// The number of sinks alive in the process.
long live_sinks();

}  // namespace app_visibility
