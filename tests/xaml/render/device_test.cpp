// The thread's renderer: device loss and the switch to software rendering,
// the redraw after a reset, the owner, and COM apartments left as often as
// they were entered.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_support.h"
#include "support/fatal_trap.h"
#include "support/log_capture.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// Results fed to the renderer as if ending the draw had returned them; the tests treat them as
// their names say.
constexpr render::Hresult device_removed = static_cast<render::Hresult>(0x887A0005);
constexpr render::Hresult recreate_target = static_cast<render::Hresult>(0x8899000C);
constexpr render::Hresult invalid_argument = static_cast<render::Hresult>(0x80070057);

// Expected log lines: recreating for an ordinary loss, and switching once losses come close
// together.
const std::string recreating = "Warning: Renderer: the graphics device was lost (HRESULT(0x887A0005)); recreating it";
const std::string switching =
    "Warning: Renderer: the graphics device was lost repeatedly (HRESULT(0x887A0005)); using software rendering";

// The injected clock of the thread that runs a case.
thread_local std::uint32_t now_ms = 0;
// A plain function, so its address can be installed as the renderer's tick source.
std::uint32_t fake_ticks() { return now_ms; }

// A scene that draws red everywhere.
ElementPtr red_scene() {
    const ElementPtr root = make("Canvas");
    swatch(root, 0, 0, 4, 4, red_colour);
    return root;
}

// Each case loses the device at the given tick times on a fresh thread. A third loss less than
// 60,000 ms after the first switches to software rendering; exactly 60,000 ms does not. Times wrap
// at 32 bits, so 0xFFFFF000 to 0x00000FFF is 8,191 ms. When software rendering is already set,
// losses only recreate. Every loss adds one to the device generation.
TEST(RenderDevice, LossesCloseTogetherSwitchToSoftwareRendering) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> times;
        bool software_setting;
        std::vector<std::string> logged;
        bool forced;
    } cases[] = {
        {"three within a minute", {0, 20'000, 40'000}, false, {recreating, recreating, switching}, true},
        {"a fourth soon after", {0, 1, 2, 3}, false, {recreating, recreating, switching, recreating}, true},
        {"spaced more than a minute", {0, 60'001, 120'002}, false, {recreating, recreating, recreating}, false},
        {"exactly 60,000 ms apart are unrelated", {0, 1, 60'000}, false, {recreating, recreating, recreating}, false},
        {"59,999 ms apart count", {0, 1, 59'999}, false, {recreating, recreating, switching}, true},
        {"across the tick counter's wrap", {0xFFFF'F000u, 0xFFFF'FFFFu, 0x0000'0FFFu}, false,
         {recreating, recreating, switching}, true},
        {"software rendering already on", {0, 1, 2}, true, {recreating, recreating, recreating}, false},
    };
    for (const Case& c : cases) {
        // A fresh thread starts with no renderer state, so no case sees the losses of an earlier
        // one.
        on_new_thread([&] {
            tests::LogCapture log;
            render::set_tick_source(&fake_ticks);
            render::set_software_rendering(c.software_setting);
            // Drops whatever the setup logged, so only the loss lines are compared.
            log.clear();
            const std::uint64_t generation = render::device_generation();
            for (const std::uint32_t t : c.times) {
                now_ms = t;
                render::device_lost(device_removed);
            }
            EXPECT_EQ(log.take(), c.logged) << c.what;
            EXPECT_EQ(render::software_forced(), c.forced) << c.what;
            EXPECT_EQ(render::device_generation(), generation + c.times.size()) << c.what;
            render::set_tick_source(nullptr);
        });
    }
}

// Losses at 1,000, 21,000 and 41,000 ms fall within one minute. The first two recreate on the same
// driver, and the third moves to warp. Each lost frame returns nothing and drops the device; the
// next frame builds a new one and still draws red.
TEST(RenderDevice, ThreeLostFramesRecreateTwiceThenRenderInSoftware) {
    on_new_thread([] {
        tests::LogCapture log;
        render::set_tick_source(&fake_ticks);
        const render::ThreadGraphics graphics;
        const ElementPtr root = red_scene();
        ASSERT_TRUE(render::render_to_pixels(root, 4, 4, 1));
        const render::Driver first = render::Renderer::current()->driver;
        std::vector<render::Driver> drivers;
        for (int loss = 0; loss < 3; ++loss) {
            now_ms = 1000 + 20'000u * loss;
            // Makes the next end of draw report a removed device.
            render::inject_end_draw_result(device_removed);
            EXPECT_FALSE(render::render_to_pixels(root, 4, 4, 1)) << "a lost frame is not shown";
            EXPECT_FALSE(render::has_renderer()) << "the device is dropped at once";
            const auto pixels = render::render_to_pixels(root, 4, 4, 1);
            ASSERT_TRUE(pixels) << "the next frame makes a new device";
            EXPECT_EQ(pixel(*pixels, 2, 2), red);
            drivers.push_back(render::Renderer::current()->driver);
        }
        EXPECT_EQ(log.take(), (std::vector<std::string>{recreating, recreating, switching}));
        EXPECT_EQ(drivers, (std::vector<render::Driver>{first, first, render::Driver::warp}));
        render::set_tick_source(nullptr);
    });
}

// A recreate-target result is handled as a device loss: the generation rises by one, and the
// recreating line is logged with this result's own code.
TEST(RenderDevice, ALostTargetEndsTheFrameThroughTheLossHandler) {
    on_new_thread([] {
        tests::LogCapture log;
        const render::ThreadGraphics graphics;
        const ElementPtr root = red_scene();
        ASSERT_TRUE(render::render_to_pixels(root, 4, 4, 1));
        const std::uint64_t generation = render::device_generation();
        render::inject_end_draw_result(recreate_target);
        EXPECT_FALSE(render::render_to_pixels(root, 4, 4, 1));
        EXPECT_EQ(render::device_generation(), generation + 1);
        EXPECT_EQ(log.take(), (std::vector<std::string>{
                                  "Warning: Renderer: the graphics device was lost (HRESULT(0x8899000C)); recreating it"}));
    });
}

// Other end-of-draw failures drop the frame but keep the device. The repeated invalid-argument
// failure is logged once, and a second kind of failure gets its own line.
TEST(RenderDevice, AFrameThatFailsOtherwiseIsNotShownAndLoggedOncePerKind) {
    tests::LogCapture log;
    const render::ThreadGraphics graphics;
    const ElementPtr root = red_scene();
    ASSERT_TRUE(render::render_to_pixels(root, 4, 4, 1));
    const std::uint64_t generation = render::device_generation();
    for (int i = 0; i < 2; ++i) {
        render::inject_end_draw_result(invalid_argument);
        EXPECT_FALSE(render::render_to_pixels(root, 4, 4, 1)) << "drawn into a failed context";
    }
    render::inject_end_draw_result(static_cast<render::Hresult>(0x80004005));
    EXPECT_FALSE(render::render_to_pixels(root, 4, 4, 1));
    EXPECT_EQ(log.take(), (std::vector<std::string>{
                              "Warning: Renderer: a frame could not be drawn (HRESULT(0x80070057)); it is not shown",
                              "Warning: Renderer: a frame could not be drawn (HRESULT(0x80004005)); it is not shown"}));
    EXPECT_EQ(render::device_generation(), generation) << "not a device loss";
    EXPECT_TRUE(render::render_to_pixels(root, 4, 4, 1)) << "the next frame is drawn as before";
}

// A reset runs the cache listeners while the old device still exists, then drops it and posts one
// redraw. The redraw runs only when the dispatcher does, by which time no renderer exists. events
// is static so the captureless hooks can append to it, and the saved hooks are put back at the
// end.
TEST(RenderDevice, AResetRunsTheCacheListenersThenPostsOneRedraw) {
    static std::vector<std::string> events;
    events.clear();
    const render::Hooks saved = render::hooks();
    render::Hooks hooks;
    hooks.device_reset_listeners.push_back([] { events.push_back(render::has_renderer() ? "cache, device alive" : "cache"); });
    hooks.schedule_render_all = [] { events.push_back(render::has_renderer() ? "redraw, old device" : "redraw"); };
    render::set_hooks(hooks);
    {
        const render::ThreadGraphics graphics;
        render::Renderer::current();
        const std::uint64_t generation = render::device_generation();
        render::reset_device();
        EXPECT_EQ(render::device_generation(), generation + 1);
        EXPECT_FALSE(render::has_renderer());
        EXPECT_EQ(events, std::vector<std::string>{"cache, device alive"}) << "the redraw runs later";
        run_dispatcher();
        EXPECT_EQ(events, (std::vector<std::string>{"cache, device alive", "redraw"}));
    }
    render::set_hooks(saved);
}

// Turning software rendering on resets the device onto warp, but this does not count as a forced
// switch. Setting the value it already has resets nothing.
TEST(RenderDevice, SoftwareRenderingResetsOnlyWhenItChanges) {
    on_new_thread([] {
        const render::ThreadGraphics graphics;
        render::Renderer::current();
        const std::uint64_t generation = render::device_generation();
        render::set_software_rendering(false);
        EXPECT_EQ(render::device_generation(), generation) << "the same value does nothing";
        EXPECT_TRUE(render::has_renderer());
        render::set_software_rendering(true);
        EXPECT_EQ(render::device_generation(), generation + 1);
        EXPECT_EQ(render::Renderer::current()->driver, render::Driver::warp);
        EXPECT_FALSE(render::software_forced());
    });
}

// check_device reports false both without a renderer and with a healthy one, and it creates
// nothing in the first case.
TEST(RenderDevice, CheckingTheDeviceNeverMakesOne) {
    on_new_thread([] {
        const render::ThreadGraphics graphics;
        EXPECT_FALSE(render::check_device());
        EXPECT_FALSE(render::has_renderer());
        render::Renderer::current();
        EXPECT_FALSE(render::check_device()) << "a healthy device";
        EXPECT_TRUE(render::has_renderer());
    });
}

// An extra reference keeps the factory alive past the owner, so its final Release count shows the
// owner held every other reference. The shutdown listener runs while the renderer still exists. A
// second owner on one thread, or current() with no owner, is a fatal error.
TEST(RenderDevice, TheOwnerReleasesEveryObjectAndIsRequired) {
    static bool listener_saw_renderer = false;
    const render::Hooks saved = render::hooks();
    render::Hooks hooks;
    hooks.shutdown_listeners.push_back([] { listener_saw_renderer = render::has_renderer(); });
    render::set_hooks(hooks);
    ID2D1Factory1* factory = nullptr;
    {
        const render::ThreadGraphics graphics;
        EXPECT_FATAL_ERROR(render::ThreadGraphics second, "Renderer: the thread's graphics have an owner already");
        factory = render::Renderer::current()->factory.get();
        factory->AddRef();
    }
    render::set_hooks(saved);
    EXPECT_TRUE(listener_saw_renderer) << "the areas release theirs first";
    EXPECT_FALSE(render::has_renderer());
    EXPECT_EQ(factory->Release(), 0u) << "the owner held the last references";
    EXPECT_FATAL_ERROR(render::Renderer::current(), "Renderer: the thread's graphics have no owner");
}

// Two owners come and go in turn, then the test enters the apartment again. That returns S_OK only
// if nothing is left entered, and S_FALSE when the test's own entry still holds. The probe is left
// at once and the test's own entry after it, so a final entry returning S_OK shows every entry was
// left again.
TEST(RenderDevice, EveryApartmentEntryIsLeftAgain) {
    struct Case {
        const char* what;
        std::optional<DWORD> own;  // the apartment the thread enters before drawing
        HRESULT still_in;          // entering it (or a single-threaded one) again after drawing
    } cases[] = {
        {"a thread without an apartment", std::nullopt, S_OK},
        {"a single-threaded apartment entered first", COINIT_APARTMENTTHREADED, S_FALSE},
        {"a multithreaded apartment, which the renderer cannot enter", COINIT_MULTITHREADED, S_FALSE},
    };
    for (const Case& c : cases) {
        on_new_thread([&] {
            if (c.own) {
                ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, *c.own)));
            }
            for (int owner = 0; owner < 2; ++owner) {
                const render::ThreadGraphics graphics;
                render::Renderer::current();
            }
            EXPECT_EQ(CoInitializeEx(nullptr, c.own.value_or(COINIT_APARTMENTTHREADED)), c.still_in) << c.what;
            CoUninitialize();
            if (c.own) CoUninitialize();
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK) << c.what << ": every entry was left";
            CoUninitialize();
        });
    }
}

// A request for zero pixels still yields a 1 × 1 bitmap.
TEST(RenderDevice, TargetBitmapsHaveAtLeastOnePixelASide) {
    const render::ThreadGraphics graphics;
    const auto target = render::create_target_bitmap(0, 0, 1.0, true);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->GetPixelSize().width, 1u);
    EXPECT_EQ(target->GetPixelSize().height, 1u);
}

}  // namespace
