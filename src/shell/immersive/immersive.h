#pragma once
// Windows' own flyouts that only the shell's COM services reach: the clock
// flyout and the action center through the immersive shell (Windows 10 and
// later), the classic clock flyout, and the permission that lets Explorer
// take the foreground. The clock's click runs one of them, as the
// ClockClickAction setting says.
//
// User-interface thread only (a single-threaded apartment); the COM objects
// are cached per thread. Their classes are asked for in-process first; a
// class that could not be had is not asked for again on the thread until the
// shell restarts (`on_shell_restarted`), not at every click. Cached objects whose server has gone away (Explorer restarted) are made
// anew, and the call that found them dead is made once more.
// The immersive shell's interfaces are private to Windows and declared here
// by hand; they do not exist before Windows 10 (or under Wine).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "settings/record.h"
#include "base/com_ptr.h"
#include "base/pixel_rect.h"
#include "base/version.h"

struct IServiceProvider;
struct _GUID;
typedef struct HWND__* HWND;
typedef long HRESULT;

namespace immersive {

struct ScreenPoint {
    double x = 0;
    double y = 0;
};

// The window that shows the clock, as far as the clock's click needs it.
class ClockHost {
public:
    virtual ~ClockHost() = default;
    virtual HWND window() const = 0;
    // A point of the clock element (element coordinates) in screen pixels.
    virtual ScreenPoint to_screen(double x, double y) const = 0;
};

// The clock control as its click needs it.
class ClockContext {
public:
    virtual ~ClockContext() = default;
    // The window that shows the clock, or none when it is shown in none.
    virtual std::shared_ptr<ClockHost> host_window() = 0;
    // The clock element's last layout size (width in x, height in y).
    virtual ScreenPoint actual_size() const = 0;
    // Opens the program's own calendar, or closes it when it is open.
    virtual void toggle_calendar() = 0;
};

// What the clock's click reaches of the system; `current()` is the real one.
struct ImmersiveSystem {
    winhelpers::WindowsVersion version;
    std::function<void(const std::vector<std::uint16_t>& keys)> send_key_chord;
    // CoCreateInstance without an outer object.
    std::function<HRESULT(const _GUID& clsid, std::uint32_t context, const _GUID& iid, void** out)>
        create_instance;

    static ImmersiveSystem current();
};

// The immersive shell's service provider (a new reference), or none; logs
// why not. Cached per thread once created.
tlx::ComPtr<IServiceProvider> create_immersive_shell();
tlx::ComPtr<IServiceProvider> create_immersive_shell(const ImmersiveSystem& system);

// Lets Explorer's desktop process ("Progman") take the foreground.
void allow_progman_foreground();

// The clock's click: runs the ClockClickAction of the thread's settings and
// sets `handled` when an action is configured for this Windows version.
void show_clock_flyout_or_action_center(ClockContext& clock, bool& handled);
// The same with the action and the system given.
void run_clock_click(zq_settings::ClockClickOption action, ClockContext& clock, bool& handled,
                     const ImmersiveSystem& system);

// Where the classic clock flyout goes: snapped 7 pixels inside the work
// area's edge it lies within 16 pixels of, and kept 7 pixels inside.
struct FlyoutPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const FlyoutPosition&) const = default;
};
FlyoutPosition place_flyout(const tlx::PixelRect& flyout, const tlx::PixelRect& work_area);

// The clock's screen rectangle for the clock flyout: x, y, width, height.
struct FloatRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const FloatRect&) const = default;
};
FloatRect clock_screen_rect(ScreenPoint top_left, ScreenPoint bottom_right);
// A screen coordinate rounded to the nearest pixel, kept in the signed
// 32-bit range (not-a-number gives 0).
std::int32_t to_pixel(double value);

// The shell restarted ("TaskbarCreated"): this thread's objects of the old
// shell are released and the classes found missing are asked for again at
// their next use.
void on_shell_restarted();

// Releases this thread's cached COM objects (they are also released when
// the thread ends).
void drop_thread_cache();

}  // namespace immersive
