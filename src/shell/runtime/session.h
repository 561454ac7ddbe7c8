#pragma once
// Watches whether the user's session is locked and whether the displays are
// off, and keeps the dispatcher's power saving on while either holds. Started
// once on the user-interface thread; its window and registrations last until
// the process ends. The window refuses to be closed by other programs, and
// takes no WM_DESTROY or WM_NCDESTROY of theirs for a destruction.

typedef struct HWND__* HWND;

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
};
