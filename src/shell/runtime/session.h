#pragma once
// Watches whether the user's session is locked and whether the displays are
// off, and keeps the dispatcher's power saving on while either holds. Started
// once on the user-interface thread; its window and registrations last until
// the process ends. A lock message is checked against the session's real
// state before it counts. The window refuses to be closed by other programs, and
// takes no WM_DESTROY or WM_NCDESTROY of theirs for a destruction.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/version.h"

typedef struct HWND__* HWND;

// Whether the session is locked, as the system says; `unknown` where it
// cannot say (Windows before 7, Wine).
enum class SessionLock : std::uint8_t { locked, unlocked, unknown };

class Session {
public:
    // Creates the hidden window "TallowinSession" and registers it for
    // session and console-display notifications. A second call on the same
    // thread does nothing.
    static void start();

    // Turns the dispatcher's power saving on exactly while the session is
    // locked or the displays are off; logs the change.
    static void apply_power_saving();

    // The calling thread's session window (none before `start`, when it
    // could not be created, or once it was destroyed) and its flags.
    static HWND window();
    static bool locked();
    static bool displays_off();

    // Any program can send or post WM_WTSSESSION_CHANGE: a lock counts only
    // when the system says the session is locked, an unlock unless it says
    // the session is still locked (power saving off is always safe). The
    // calling thread's reader of that state; none puts the system's back.
    static void set_lock_reader_for_thread(std::function<SessionLock()> reader);
    // The system's word: WTSQuerySessionInformationW's session flags.
    static SessionLock system_lock_state();
    // Those flags read from the query's answer (a WTSINFOEXW of `bytes`
    // bytes): level 1 only, and on Windows 7 with their documented meanings
    // swapped; anything else is unknown.
    static SessionLock lock_state_from_session_info(const void* info, std::size_t bytes,
                                                    const winhelpers::WindowsVersion& version);
};
