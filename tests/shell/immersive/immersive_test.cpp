/*
 * Tests the immersive clock-click module: flyout placement and clock-rectangle arithmetic, the
 * action chosen for each Windows version, and how shell objects are created, cached per thread,
 * replaced when dead and released. FakeSystem records every instance request and key chord, and
 * answers REGDB_E_CLASSNOTREG unless a test installs its own answer. FakeImmersiveShell answers
 * with hand-built objects whose vtables are raw slot arrays, so the module calls into them as it
 * would call the shell's own interfaces. Every test past the two arithmetic ones runs its body on
 * a fresh thread, so the module's per-thread cache starts empty, and frees it with
 * drop_thread_cache or by ending the thread before reference counts are checked.
 */
#include "shell/immersive/immersive.h"

#include <windows.h>
#include <inspectable.h>
#include <objbase.h>
#include <servprov.h>
#include <winstring.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../settings_scope.h"
#include "base/files.h"
#include "settings/store.h"
#include "shell/runtime/winhelpers.h"
#include "support/handles.h"
#include "support/log_capture.h"
#include "../ui_thread.h"

namespace {

using immersive::FloatRect;
using immersive::ScreenPoint;
using zq_settings::ClockClickOption;

// Rectangles are left, top, right, bottom; the expected values show a 7-pixel margin. Example: a
// 300-wide flyout whose right edge 1300 passes the 1280 work area is moved to 1280 - 7 - 300 =
// 973.
TEST(ImmersiveShell, ClassicFlyoutPlacement) {
    const tlx::PixelRect work{0, 0, 1280, 780};
    struct Case {
        const char* label;
        tlx::PixelRect flyout;
        tlx::PixelRect work;
        immersive::FlyoutPosition expected;
    };
    // Other traced cases: bottom 780 - 7 - 300 = 473; top -12 is raised to 7; on the second screen
    // x becomes 1280 + 7 = 1287 and y becomes 1040 - 7 - 300 = 733; a 2000-wide flyout cannot fit,
    // and the left margin of 7 is kept.
    const Case cases[] = {
        {"near the left edge: 7 from it", {10, 400, 310, 700}, work, {7, 400}},
        {"in the middle: stays", {500, 200, 800, 500}, work, {500, 200}},
        {"reaching past the margin: pulled inside", {1000, 200, 1300, 500}, work, {973, 200}},
        {"near the right edge", {975, 200, 1275, 500}, work, {973, 200}},
        {"near the bottom edge", {500, 470, 800, 770}, work, {500, 473}},
        {"near the top edge", {500, -12, 800, 288}, work, {500, 7}},
        {"another screen", {1290, 1000, 1590, 1300}, {1280, 0, 2560, 1040}, {1287, 733}},
        {"wider than the work area: left margin wins", {100, 100, 2100, 200}, work, {7, 100}},
    };
    // The label is streamed so that a failure names its case.
    for (const auto& c : cases) EXPECT_EQ(immersive::place_flyout(c.flyout, c.work), c.expected) << c.label;
}

// Halves round away from zero. In the second case, 100.4 gives 100 and 180.5 gives 181, so the
// width is 81; 739.5 gives 740 and 780.49 gives 780, so the height is 40. For -10.5 to 10 the
// result is -11 with a width of 21.
TEST(ImmersiveShell, ClockRectangle) {
    const double nan = std::nan("");
    struct Case {
        ScreenPoint top_left, bottom_right;
        FloatRect expected;
    };
    // A NaN corner is read as 0, and 1e20 is clamped to the largest int32, which is then stored as
    // a float.
    const Case cases[] = {
        {{100, 740}, {180, 780}, {100, 740, 80, 40}},
        {{100.4, 739.5}, {180.5, 780.49}, {100, 740, 81, 40}},
        {{-10.5, 0}, {10, 20}, {-11, 0, 21, 20}},
        {{nan, nan}, {50, 60}, {0, 0, 50, 60}},
        {{0, 0}, {1e20, 10}, {0, 0, 2147483647.0f, 10}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(immersive::clock_screen_rect(c.top_left, c.bottom_right), c.expected) << c.top_left.x;
    // The clamp works at the low end too: -1e20 becomes the smallest int32.
    EXPECT_EQ(immersive::to_pixel(-1e20), std::numeric_limits<std::int32_t>::min());
}

// The clock control as the click sees it: a host window at an offset.
class FakeHost : public immersive::ClockHost {
public:
    // The desktop window supplies a real HWND without creating a window.
    HWND window() const override { return GetDesktopWindow(); }
    // Scale 1.5 with offset (1000, 700): the local origin maps to (1000, 700), and the 60 x 30
    // size maps to 90 x 45. This gives the rectangle the flyout test expects.
    ScreenPoint to_screen(double x, double y) const override { return {x * 1.5 + 1000, y * 1.5 + 700}; }
};

class FakeClock : public immersive::ClockContext {
public:
    // When false, host_window returns null, which stands for a clock that sits in no window.
    bool shown = true;
    // Counts calls to toggle_calendar, which is how the Calendar action shows its effect.
    int toggles = 0;
    std::shared_ptr<immersive::ClockHost> host_window() override {
        return shown ? std::make_shared<FakeHost>() : nullptr;
    }
    ScreenPoint actual_size() const override { return {60, 30}; }
    void toggle_calendar() override { ++toggles; }
};

// The system as the click reaches it: nothing can be created, unless a
// test hands out its own objects.
struct FakeSystem {
    // Each class id and context that was requested, in the order of the calls.
    std::vector<std::pair<GUID, std::uint32_t>> created;
    std::vector<std::vector<std::uint16_t>> chords;
    // Empty by default, in which case every creation fails with REGDB_E_CLASSNOTREG.
    std::function<HRESULT(const GUID&, void**)> answer;

    // The callbacks capture this, so the FakeSystem must outlive every use of the returned
    // ImmersiveSystem.
    immersive::ImmersiveSystem make(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
        immersive::ImmersiveSystem system;
        system.version = {major, minor, build};
        system.send_key_chord = [this](const std::vector<std::uint16_t>& keys) { chords.push_back(keys); };
        system.create_instance = [this](const GUID& clsid, std::uint32_t context, const GUID&, void** out) {
            created.emplace_back(clsid, context);
            *out = nullptr;
            return answer ? answer(clsid, out) : REGDB_E_CLASSNOTREG;
        };
        return system;
    }
};

const GUID immersive_shell_class = {0xC2F03A33, 0x21F5, 0x47FA, {0xB4, 0xBB, 0x15, 0x63, 0x62, 0xA2, 0xF2, 0x39}};
const GUID classic_flyout_class = {0xA323554A, 0x0FE1, 0x4E49, {0xAE, 0xE1, 0x67, 0x22, 0x46, 0x5D, 0x79, 0x9F}};

TEST(ImmersiveShell, ClockClickByActionAndWindowsVersion) {
    struct Case {
        const char* label;
        ClockClickOption action;
        winhelpers::WindowsVersion version;
        bool shown;
        bool handled;
        std::vector<std::pair<GUID, std::uint32_t>> created;
        int chords;
        int toggles;
        int warnings;
    };
    const winhelpers::WindowsVersion win7{6, 1, 7601}, win81{6, 3, 9600}, win10_old{10, 0, 15063},
        win10{10, 0, 16353}, win11{10, 0, 22621};
    // Each class asked in-process first, then out of process.
    const std::pair<GUID, std::uint32_t> shell_inside{immersive_shell_class, CLSCTX_INPROC_SERVER},
        shell{immersive_shell_class, CLSCTX_LOCAL_SERVER}, classic_inside{classic_flyout_class, CLSCTX_INPROC_SERVER},
        classic{classic_flyout_class, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER};
    // On 8.1 the immersive actions are not handled and create nothing. On 10, modern calendar and
    // the action center from build 16353 ask for the shell in process, then out of process, and
    // log one warning when it is missing. Before 16353 the action center is a Win+A chord. Aero
    // calendar asks for the classic flyout on every version without a warning. When the clock has
    // no window, the click counts as handled but does nothing.
    const Case cases[] = {
        {"nothing to do", ClockClickOption::DoNothing, win11, true, false, {}, 0, 0, 0},
        {"modern calendar on 8.1", ClockClickOption::ModernCalendar, win81, true, false, {}, 0, 0, 0},
        {"action center on 8.1", ClockClickOption::NotificationCenter, win81, true, false, {}, 0, 0, 0},
        {"modern calendar on 10", ClockClickOption::ModernCalendar, win10, true, true, {shell_inside, shell}, 0, 0, 1},
        {"action center before 16353: Win+A", ClockClickOption::NotificationCenter, win10_old, true, true, {}, 1, 0, 0},
        {"action center from 16353", ClockClickOption::NotificationCenter, win10, true, true, {shell_inside, shell}, 0, 0, 1},
        {"classic flyout on 7", ClockClickOption::AeroCalendar, win7, true, true, {classic_inside, classic}, 0, 0, 0},
        {"classic flyout on 11", ClockClickOption::AeroCalendar, win11, true, true, {classic_inside, classic}, 0, 0, 0},
        {"own calendar", ClockClickOption::Calendar, win7, true, true, {}, 0, 1, 0},
        {"clock in no window", ClockClickOption::Calendar, win11, false, true, {}, 0, 0, 0},
        {"modern calendar in no window", ClockClickOption::ModernCalendar, win11, false, true, {}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Each case gets a new thread so that a failure cached by one case does not keep the next
        // case from asking.
        tests::run_on_new_thread([&c] {
            tests::LogCapture log;
            FakeSystem system;
            FakeClock clock;
            clock.shown = c.shown;
            bool handled = false;
            // handled is an out parameter; it starts false so that the check sees what the call
            // set.
            immersive::run_clock_click(c.action, clock, handled, system.make(c.version.major, c.version.minor,
                                                                             c.version.build));
            EXPECT_EQ(handled, c.handled) << c.label;
            // This is an assertion so that the indexing below stays in range.
            ASSERT_EQ(system.created.size(), c.created.size()) << c.label;
            for (std::size_t i = 0; i < c.created.size(); ++i) {
                EXPECT_TRUE(system.created[i].first == c.created[i].first) << c.label;
                EXPECT_EQ(system.created[i].second, c.created[i].second) << c.label;
            }
            ASSERT_EQ(system.chords.size(), std::size_t(c.chords)) << c.label;
            if (c.chords) {
                // Only the first chord is checked; each case that sends a chord expects exactly
                // one.
                EXPECT_EQ(system.chords[0], (std::vector<std::uint16_t>{VK_LWIN, 'A'})) << c.label;
            }
            EXPECT_EQ(clock.toggles, c.toggles) << c.label;
            const auto lines = log.take();
            ASSERT_EQ(lines.size(), std::size_t(c.warnings)) << c.label;
            if (c.warnings) {
                EXPECT_EQ(lines[0], "Warning: ImmersiveShell: Unable to create ImmersiveShell: " +
                                        files::system_error_text(static_cast<std::uint32_t>(REGDB_E_CLASSNOTREG)))
                    << c.label;
            }
        });
    }
}

// Unlike a missing class, which is reported only once, an unsupported version is reported as an
// error on every call, and no class is ever requested.
TEST(ImmersiveShell, UnsupportedBeforeWindows10AtEveryCall) {
    tests::run_on_new_thread([] {
        tests::LogCapture log;
        FakeSystem system;
        // Build 9600 lies before Windows 10, so the call fails before create_instance is reached.
        for (int i = 0; i < 2; ++i) EXPECT_FALSE(immersive::create_immersive_shell(system.make(6, 3, 9600)));
        EXPECT_TRUE(system.created.empty());
        EXPECT_EQ(log.take(), (std::vector<std::string>(2, "Error: ImmersiveShell: ImmersiveShell unsupported")));
    });
}

// Clicks the clock `times` times with each action the shell's classes serve.
void click_each_action_of_the_shell(int times, FakeClock& clock, const immersive::ImmersiveSystem& system) {
    // With a version that supports them, each action counts as handled even when its class is
    // missing.
    for (int click = 0; click < times; ++click)
        for (const auto action :
             {ClockClickOption::AeroCalendar, ClockClickOption::ModernCalendar, ClockClickOption::NotificationCenter}) {
            bool handled = false;
            immersive::run_clock_click(action, clock, handled, system);
            EXPECT_TRUE(handled);
        }
}

// A class that is not there (Wine has neither the immersive shell nor the
// classic flyout) is asked for once, reported once, and asked for again only
// after the shell restarted, however often the clock is clicked.
TEST(ImmersiveShell, AMissingClassIsAskedForOnceUntilTheShellRestarts) {
    tests::run_on_new_thread([] {
        tests::LogCapture log;
        FakeSystem system;
        FakeClock clock;
        // Build 19045 is past 16353, so the action center also goes through the shell class.
        const auto windows = system.make(10, 0, 19045);
        const auto asks_for = [&](const GUID& clsid) {
            return std::count_if(system.created.begin(), system.created.end(),
                                 [&](const auto& ask) { return ask.first == clsid; });
        };
        const auto click_each_action = [&](int times) { click_each_action_of_the_shell(times, clock, windows); };
        // 50 rounds of three actions give 150 clicks.
        click_each_action(50);
        // In-process, then out of process: once each.
        EXPECT_EQ(asks_for(immersive_shell_class), 2);
        EXPECT_EQ(asks_for(classic_flyout_class), 2);
        // Only the missing immersive shell is logged; a missing classic flyout is not.
        EXPECT_EQ(log.take().size(), 1u);
        // A direct request also uses the cached failure and makes no new ask.
        EXPECT_FALSE(immersive::create_immersive_shell(windows));
        EXPECT_EQ(asks_for(immersive_shell_class), 2);

        // The shell restarted: both are asked for once more, and only once.
        immersive::on_shell_restarted();
        click_each_action(50);
        EXPECT_EQ(asks_for(immersive_shell_class), 4);
        EXPECT_EQ(asks_for(classic_flyout_class), 4);
        EXPECT_EQ(log.take().size(), 1u);
        // Frees the thread's cached objects before the thread ends.
        immersive::drop_thread_cache();
    });
}

// The click under the real system: Wine lacks both classes, and each ask of
// a missing class out of process costs it two handles for good. Hundreds of
// clicks hold no more handles than the first few did.
TEST(ImmersiveShell, ManyClicksHoldNoMoreHandlesThanTheFirst) {
    tests::run_on_new_thread([] {
        // CoUninitialize is called only if this initialisation succeeded.
        const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        immersive::ImmersiveSystem system = immersive::ImmersiveSystem::current();
        // The version is forced so the immersive paths run on any host.
        system.version = {10, 0, 19045};  // the immersive actions run
        int asks = 0;
        // The init-capture copies the real creator before it is replaced, so the wrapper calls the
        // system and not itself.
        system.create_instance = [&asks, real = system.create_instance](const GUID& clsid, std::uint32_t context,
                                                                         const GUID& iid, void** out) {
            ++asks;
            return real(clsid, context, iid, out);
        };
        FakeClock clock;
        const auto click_each_action = [&](int times) { click_each_action_of_the_shell(times, clock, system); };
        click_each_action(3);
        // The baseline is taken after three warm-up rounds, once the first asks have taken their
        // handles.
        const std::size_t after_the_first = tests::handles_held();
        const int first_asks = asks;
        click_each_action(200);
        // A count of zero means the handle table could not be read, and the comparison below would
        // mean nothing.
        ASSERT_GT(after_the_first, 0u) << "the handle table could not be read";
        // Up to 10 handles of slack are allowed; the message reports how many asks the 200 rounds
        // made.
        EXPECT_LE(tests::handles_held(), after_the_first + 10) << (asks - first_asks) << " more asks";
        immersive::drop_thread_cache();
        if (com) CoUninitialize();
    });
}

// Stand-ins for the immersive shell's objects, laid out slot by slot as the
// shell lays out its own, so that the calls land where the shell expects
// them.
struct RawObject;
using Slot = void*;
// vtable comes first, so a pointer to a RawObject can be used as an interface pointer whose first
// word is its slot table.
struct RawObject {
    const Slot* vtable = nullptr;
    int kind = 0;  // 0 service provider, 1 experience provider, 2 clock manager, 3 action center manager,
                   // 4 classic clock flyout
    GUID own_iid{};
    // The object that this one hands out: from QueryService for the shell, and from slot 6 for the
    // provider.
    RawObject* next = nullptr;
    // Starts at 1 for the test's own reference, so a count of 1 at the end means every reference
    // taken was released.
    long refs = 1;
    // Returned by the managers' first method when no scripted failure is waiting.
    HRESULT show_result = S_OK;
    std::vector<HRESULT> failures;  // answers of the next calls of its own first method, in order
    int calls = 0;                  // of its own first method
    std::vector<GUID> services;
    std::vector<std::wstring> names;
    std::vector<std::vector<float>> rects;
    std::vector<INT_PTR> arguments;
};

// {AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90}
const GUID iid_inspectable = {0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
// Used both as the service id and as the interface id; slot 3 hands out the provider only when
// both match it.
const GUID provider_id = {0x2E8FCB18, 0xA0EE, 0x41AD, {0x8E, 0xF8, 0x77, 0xFB, 0x3A, 0x37, 0x0C, 0xA5}};

// The service provider (kind 0) does not answer for IInspectable; all other kinds do.
HRESULT STDMETHODCALLTYPE raw_query_interface(RawObject* self, REFIID iid, void** out) {
    if (iid == IID_IUnknown || iid == self->own_iid || (self->kind > 0 && iid == iid_inspectable)) {
        *out = self;
        ++self->refs;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE raw_add_ref(RawObject* self) { return ++self->refs; }
// Release only counts down and never frees anything: the objects are members of
// FakeImmersiveShell.
ULONG STDMETHODCALLTYPE raw_release(RawObject* self) { return --self->refs; }
HRESULT STDMETHODCALLTYPE raw_not_implemented(RawObject*) { return E_NOTIMPL; }

// The next scripted failure of an object's own first method, if any.
HRESULT next_failure(RawObject* self) {
    // Every call is counted, whether it fails or not; scripted failures are used from the front,
    // one per call.
    ++self->calls;
    if (self->failures.empty()) return S_OK;
    const HRESULT hr = self->failures.front();
    self->failures.erase(self->failures.begin());
    return hr;
}

// Slot 3: IServiceProvider::QueryService, or the classic flyout's method.
HRESULT STDMETHODCALLTYPE raw_slot3(RawObject* self, const GUID* service, const GUID* iid, void** out) {
    // The classic flyout's method returns only its scripted results and ignores its arguments.
    if (self->kind == 4) return next_failure(self);
    if (self->kind != 0) return E_NOTIMPL;
    // A scripted failure returns before the service is recorded, so a failed call leaves services
    // unchanged.
    if (const HRESULT failed = next_failure(self); FAILED(failed)) return failed;
    self->services.push_back(*service);
    if (*service != provider_id || *iid != provider_id) return E_NOINTERFACE;
    *out = self->next;
    ++self->next->refs;
    return S_OK;
}

// WindowsGetStringRawBuffer is looked up at run time in combase.dll; if it is missing, the result
// is empty. The returned length is used, so no terminator is needed.
std::wstring hstring_text(HSTRING text) {
    using Raw = PCWSTR(WINAPI*)(HSTRING, UINT32*);
    const auto raw = reinterpret_cast<Raw>(GetProcAddress(winhelpers::system_module("combase.dll"),
                                                          "WindowsGetStringRawBuffer"));
    UINT32 length = 0;
    const wchar_t* buffer = raw ? raw(text, &length) : nullptr;
    return buffer ? std::wstring(buffer, length) : std::wstring();
}

// Slot 6: the first own method of each IInspectable-based interface.
HRESULT STDMETHODCALLTYPE raw_slot6(RawObject* self, void* first, void** second) {
    switch (self->kind) {
    case 1:
        // For the provider, the first argument is an HSTRING class name; the object it maps to is
        // handed out with one added reference.
        self->names.push_back(hstring_text(static_cast<HSTRING>(first)));
        *second = self->next;
        ++self->next->refs;
        return S_OK;
    case 2: {
        // For the clock manager, the argument points to four floats: x, y, width and height.
        const auto* rect = static_cast<const float*>(first);
        self->rects.emplace_back(rect, rect + 4);
        const HRESULT failed = next_failure(self);
        return FAILED(failed) ? failed : self->show_result;
    }
    case 3: {
        // For the action center, the argument is an integer value, which is recorded as passed.
        self->arguments.push_back(reinterpret_cast<INT_PTR>(first));
        const HRESULT failed = next_failure(self);
        return FAILED(failed) ? failed : self->show_result;
    }
    default:
        return E_NOTIMPL;
    }
}

// Slots 0 to 2 are IUnknown, slot 3 is QueryService or the classic method, slots 4 and 5 return
// E_NOTIMPL, and slot 6 is the first own method.
const Slot raw_vtable[] = {
    reinterpret_cast<Slot>(&raw_query_interface), reinterpret_cast<Slot>(&raw_add_ref),
    reinterpret_cast<Slot>(&raw_release),         reinterpret_cast<Slot>(&raw_slot3),
    reinterpret_cast<Slot>(&raw_not_implemented), reinterpret_cast<Slot>(&raw_not_implemented),
    reinterpret_cast<Slot>(&raw_slot6),
};

struct FakeImmersiveShell {
    RawObject shell, provider, clock_manager, action_center, classic;
    // Default chain: the shell's QueryService gives the provider, and the provider's slot 6 gives
    // the clock manager. Tests point provider.next at action_center to change it. The classic
    // flyout stands alone.
    FakeImmersiveShell() {
        for (RawObject* object : {&shell, &provider, &clock_manager, &action_center, &classic})
            object->vtable = raw_vtable;
        shell.kind = 0;
        shell.own_iid = IID_IServiceProvider;
        shell.next = &provider;
        provider.kind = 1;
        provider.own_iid = provider_id;
        provider.next = &clock_manager;
        clock_manager.kind = 2;
        clock_manager.own_iid = {0xB1604325, 0x6B59, 0x427B, {0xBF, 0x1B, 0x80, 0xA2, 0xDB, 0x02, 0xD3, 0xD8}};
        action_center.kind = 3;
        action_center.own_iid = {0xDF65DB57, 0xD504, 0x456E, {0x8B, 0xD7, 0x00, 0x4C, 0xE3, 0x08, 0xD8, 0xD9}};
        classic.kind = 4;
        classic.own_iid = {0x7A5FCA8A, 0x76B1, 0x44C8, {0xA9, 0x7C, 0xE7, 0x17, 0x3C, 0xCA, 0x5F, 0x4F}};
    }
    // The answer captures this, so the fake must outlive every creation made through the system.
    void install(FakeSystem& system) {
        system.answer = [this](const GUID& clsid, void** out) {
            RawObject* made = clsid == immersive_shell_class ? &shell : clsid == classic_flyout_class ? &classic : nullptr;
            if (!made) return REGDB_E_CLASSNOTREG;
            *out = made;
            ++made->refs;
            return S_OK;
        };
    }
};

// The fake lives outside the worker thread so its reference counts can be checked after the thread
// has ended.
TEST(ImmersiveShell, ClockFlyoutThroughTheShellsSlots) {
    FakeImmersiveShell fake;
    tests::run_on_new_thread([&fake] {
        tests::LogCapture log;
        FakeSystem system;
        fake.install(system);
        FakeClock clock;
        const auto windows = system.make(10, 0, 19045);
        for (int click = 0; click < 2; ++click) {
            bool handled = false;
            immersive::run_clock_click(ClockClickOption::ModernCalendar, clock, handled, windows);
        }
        // The second click reuses the cached manager, so the shell is created only once.
        EXPECT_EQ(system.created.size(), 1u);  // the manager is cached
        EXPECT_EQ(fake.provider.names, (std::vector<std::wstring>{L"Windows.Internal.ShellExperience.TrayClockFlyout"}));
        // The clock at (1000, 700) with 60 x 30 at 1.5 times.
        EXPECT_EQ(fake.clock_manager.rects, (std::vector<std::vector<float>>(2, {1000, 700, 90, 45})));
        EXPECT_TRUE(log.texts().empty());

        // E_ACCESSDENIED is not a dead-proxy answer, so it is logged and the objects are not
        // replaced.
        fake.clock_manager.show_result = E_ACCESSDENIED;
        bool handled = false;
        immersive::run_clock_click(ClockClickOption::ModernCalendar, clock, handled, windows);
        EXPECT_EQ(log.take(), (std::vector<std::string>{"Warning: ImmersiveShell: Unable to show clock flyout: " +
                                                        files::system_error_text(static_cast<std::uint32_t>(E_ACCESSDENIED))}));
        immersive::drop_thread_cache();
    });
    EXPECT_EQ(fake.shell.refs, 1);
    EXPECT_EQ(fake.provider.refs, 1);
    EXPECT_EQ(fake.clock_manager.refs, 1);
}

// Explorer restarted: the thread's objects of the immersive shell are
// proxies without a server. Each of the three answers that say so drops
// them, and the call is made once more with new objects; a second such
// answer, or any other failure, is logged and not retried.
TEST(ImmersiveShell, DeadProxiesAreReplacedOnce) {
    // The three answers that mark a proxy with no server behind it.
    const HRESULT dead[] = {RPC_E_DISCONNECTED, HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), CO_E_OBJNOTCONNECTED};
    for (const HRESULT code : dead) {
        // Each round's failures are labelled with the code under test.
        SCOPED_TRACE(files::system_error_text(static_cast<std::uint32_t>(code)));
        FakeImmersiveShell fake;
        tests::run_on_new_thread([&fake, code] {
            tests::LogCapture log;
            FakeSystem system;
            fake.install(system);
            FakeClock clock;
            const auto windows = system.make(10, 0, 19045);
            const auto click = [&](ClockClickOption action) {
                bool handled = false;
                immersive::run_clock_click(action, clock, handled, windows);
            };
            const auto warning = [](const char* what, HRESULT hr) {
                return std::vector<std::string>{std::string("Warning: ImmersiveShell: Unable to show ") + what + ": " +
                                                files::system_error_text(static_cast<std::uint32_t>(hr))};
            };
            click(ClockClickOption::ModernCalendar);
            ASSERT_EQ(system.created.size(), 1u);

            // The cached manager is dead: a new shell and manager show the flyout.
            fake.clock_manager.failures = {code};
            click(ClockClickOption::ModernCalendar);
            EXPECT_EQ(system.created.size(), 2u);
            EXPECT_EQ(fake.provider.names.size(), 2u);
            // The manager is called three times: the first click, the failed call on the cached
            // object, and the retry on the new one.
            EXPECT_EQ(fake.clock_manager.calls, 3);  // shown, failed, shown
            EXPECT_TRUE(log.take().empty());

            // The cached shell is dead when a manager is looked up.
            fake.provider.next = &fake.action_center;
            // The shell's QueryService now fails once. Its calls go 3 (failed, on the cached
            // shell) and 4 (on the new one), which is why a third creation appears.
            fake.shell.failures = {code};
            click(ClockClickOption::NotificationCenter);
            EXPECT_EQ(system.created.size(), 3u);
            EXPECT_EQ(fake.shell.calls, 4);
            EXPECT_EQ(fake.action_center.calls, 1);
            EXPECT_TRUE(log.take().empty());

            // Dead again after the new objects were made: logged, not tried a third time.
            fake.action_center.failures = {code, code};
            // Call 2 fails, a fourth creation follows, and call 3 fails again. The failure is
            // logged after one replacement.
            click(ClockClickOption::NotificationCenter);
            EXPECT_EQ(system.created.size(), 4u);
            EXPECT_EQ(fake.action_center.calls, 3);
            EXPECT_EQ(log.take(), warning("action center", code));

            // Another failure keeps the objects.
            fake.action_center.failures = {E_FAIL};
            // E_FAIL is not a dead-proxy code, so there is no creation, only one call and one
            // warning.
            click(ClockClickOption::NotificationCenter);
            EXPECT_EQ(system.created.size(), 4u);
            EXPECT_EQ(fake.action_center.calls, 4);
            EXPECT_EQ(log.take(), warning("action center", E_FAIL));

            // The classic flyout's object likewise (its failures are not logged).
            click(ClockClickOption::AeroCalendar);
            EXPECT_EQ(system.created.size(), 5u);
            fake.classic.failures = {code};
            click(ClockClickOption::AeroCalendar);
            EXPECT_EQ(system.created.size(), 6u);
            // The calls run: shown (1), failed on the dead object (2), retried on the new one (3).
            EXPECT_EQ(fake.classic.calls, 3);
            fake.classic.failures = {E_FAIL};
            click(ClockClickOption::AeroCalendar);
            EXPECT_EQ(system.created.size(), 6u);
            EXPECT_EQ(fake.classic.calls, 4);
            EXPECT_TRUE(log.take().empty());
        });
        // Every object was released, the dead ones included.
        for (const RawObject* object :
             {&fake.shell, &fake.provider, &fake.clock_manager, &fake.action_center, &fake.classic})
            EXPECT_EQ(object->refs, 1) << object->kind;
    }
}

// Build 16353 is the first on which the action center goes through the shell instead of Win+A.
TEST(ImmersiveShell, ActionCenterThroughTheShellsSlots) {
    FakeImmersiveShell fake;
    fake.provider.next = &fake.action_center;
    tests::run_on_new_thread([&fake] {
        tests::LogCapture log;
        FakeSystem system;
        fake.install(system);
        FakeClock clock;
        bool handled = false;
        immersive::run_clock_click(ClockClickOption::NotificationCenter, clock, handled, system.make(10, 0, 16353));
        EXPECT_EQ(fake.provider.names, (std::vector<std::wstring>{L"Windows.Internal.ShellExperience.ActionCenter"}));
        // The action center manager's method received 0 as its argument.
        EXPECT_EQ(fake.action_center.arguments, (std::vector<INT_PTR>{0}));
        EXPECT_TRUE(system.chords.empty());

        fake.action_center.show_result = E_FAIL;
        immersive::run_clock_click(ClockClickOption::NotificationCenter, clock, handled, system.make(10, 0, 16353));
        EXPECT_EQ(log.take(), (std::vector<std::string>{"Warning: ImmersiveShell: Unable to show action center: " +
                                                        files::system_error_text(static_cast<std::uint32_t>(E_FAIL))}));
        // A manager of the wrong kind is not used.
        immersive::drop_thread_cache();
        // The provider now hands out a clock manager. If its slot 6 were called, it would record a
        // rectangle, so empty records show it was not used as the action center.
        fake.provider.next = &fake.clock_manager;
        immersive::run_clock_click(ClockClickOption::NotificationCenter, clock, handled, system.make(10, 0, 16353));
        EXPECT_TRUE(fake.clock_manager.rects.empty());
        EXPECT_TRUE(fake.clock_manager.arguments.empty());
    });
    // Everything the thread held was released when it ended.
    EXPECT_EQ(fake.shell.refs, 1);
    EXPECT_EQ(fake.action_center.refs, 1);
}

}  // namespace
