#pragma once
// The program's own volume, network and power icons. `SystemIcons` owns a
// hidden window of class "Tallowin_SystemIcons" and registers the three
// icons with the program's own tray service as any other program would
// (under the GUIDs Windows uses for them), so that they show in the
// notification area beside the others. The reader thread (`reader.h`)
// posts each changed reading; `apply_state` turns it into each icon's tip
// and picture and `set_icon` adds, changes or removes the icon. The
// window answers the icons' clicks: a left click opens the system's flyout
// or settings page, a right click a small Win32 menu of related tools.
//
// UI thread only; one record per thread, held by the thread's slot.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/sysicons/icon_state.h"
#include "app/sysicons/reader.h"

typedef struct HWND__* HWND;
typedef struct HICON__* HICON;
class NotificationArea;

namespace system_icons {

inline constexpr unsigned callback_message = 0x8001;  // WM_APP + 1

class SystemIcons {
public:
    std::shared_ptr<NotificationArea> area;
    HWND window = nullptr;
    // Per kind the state last sent to the tray service; absent: the program
    // believes it has no icon of that kind.
    std::array<std::optional<SystemIconState>, icon_kinds> cache;
    std::optional<SystemStatus> last_status;
    std::optional<std::uint64_t> settings_token;
    std::optional<std::uint64_t> tray_token;
    bool refresh_pending = false;
    std::unique_ptr<ReaderThread> reader;
    // How many adds, modifies and deletes were sent to the tray service.
    std::size_t messages_sent = 0;
};

// Starts the system icons on the calling thread when the tray service made
// its window and the thread has none yet: the window, the subscriptions to
// the tray's icon list and to `Language`, and the reader thread. Logs
// "SystemIcons: Unable to create the window" or "SystemIcons: Unable to
// start reading the state" when that part fails.
void start(const std::shared_ptr<NotificationArea>& area, ReaderOptions reader = {});
// Takes the thread's record out, stops the reader, ends the subscriptions,
// removes the icons, destroys the window, and waits at most
// `reader_join_bound` for the reader to end.
void stop();
// The thread's record; null when none runs.
std::shared_ptr<SystemIcons> current();

// Keeps the status and sends each icon its state.
void apply_state(SystemIcons& icons, const SystemStatus& status);
// Adds, changes (only when what it shows changed) or, without a state,
// removes the icon of the kind. Another program's icon with the kind's GUID
// wins: nothing is sent then.
void set_icon(SystemIcons& icons, IconKind kind, const std::optional<SystemIconState>& state);
// The reader's work item: applies the status to the thread's record, if any.
void apply_posted(SystemStatus status);

// The icon's picture at `size` pixels: the speaker from the system's volume
// resources where they are, else the drawn glyph. Null when it cannot be
// made.
HICON make_icon(const SystemIconState& state, int size);
// The drawn glyph as an icon; null when a step fails.
HICON render_glyph(const ShapeList& shapes, int size);

// The window procedure of "Tallowin_SystemIcons".
std::intptr_t window_proc(HWND window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

// Opens a file or link of the icons' clicks and menus; tests replace it for
// the calling thread (null puts back the shell).
using Launcher = std::function<void(const std::string& file, const std::string& arguments)>;
void set_launcher_for_thread(Launcher launcher);
// A program of the system folder by its full path (the system folder,
// a backslash and the name); the bare name when the folder cannot be read.
std::string system_program_path(std::string_view name);

}  // namespace system_icons
