// Choosing another theme while the bar is open, through the settings as the
// user does: a theme that keeps the bar opaque restyles it in place; one
// that makes it transparent (or opaque again) re-opens the bars once, since
// a window's transparency is fixed when it is made; the settings file keeps
// the choice.

#include <gtest/gtest.h>

#include "app/presentation/dictionary.h"
#include "app/taskbar/taskbar.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "xaml/render/offscreen.h"
#include "../taskbar/taskbar_test_support.h"

namespace {

using namespace taskbar_tests;

// Bars of the real view, in the looks of the real themes.
class ThemeSwitch : public BarTest {
protected:
    std::string view_text() override {
        const auto text = files::read_all(paths::join(TALLOWIX_SOURCE_DIR, "assets\\Views\\Taskbar.xaml"));
        EXPECT_TRUE(text) << text.error().message;
        return text ? *text : std::string();
    }

    void SetUp() override {
        BarTest::SetUp();
        // The themes give the sizes, not the shared fixture.
        const xaml::DictionaryPtr application = resources::application_resources();
        for (const char* key : {"TaskbarHeight", "TaskbarWidth", "TaskbarRowHeight", "TaskbarUnlockedSize"})
            xaml::ResourceDictionary::remove_value(application, xaml::ResourceKey::from_name(key));
        edit([](auto& e) { e.set_theme("System"), e.set_lock_taskbar(true); });
        services->dictionaries = dictionary::Dictionary::create(application);
        services->dictionaries->load_language();
        services->dictionaries->apply_theme();
    }

    void TearDown() override {
        if (manager) manager->close_taskbars();
        manager.reset();
        BarTest::TearDown();
    }

    // A window manager over the real screen, counting the bars it opens.
    void open_bars() {
        WindowManager::Environment environment;
        environment.all_screens = [] { return std::vector<screens::Screen>{screens::primary_screen()}; };
        environment.primary_screen = [] { return screens::primary_screen(); };
        environment.open_taskbar = [this](const auto& services, const auto& window_manager, const auto& screen,
                                          auto edge, bool auto_hide) {
            ++opened;
            return ::open_taskbar(services, window_manager, screen, edge, auto_hide);
        };
        manager = WindowManager::create(services, environment);
        manager->open_taskbars();
    }

    std::shared_ptr<taskbar::Taskbar> bar() const {
        const auto all = manager->taskbars();
        return all.size() == 1 ? std::dynamic_pointer_cast<taskbar::Taskbar>(all.front()) : nullptr;
    }

    // The colour in the middle of the bar's face, drawn offscreen.
    xaml::Color face() const {
        const auto open = bar();
        const RECT r = window_rect(open->window());
        const auto pixels =
            render::render_to_pixels(open->root(), r.right - r.left, r.bottom - r.top, 1);
        EXPECT_TRUE(pixels);
        if (!pixels) return {};
        const std::size_t at = (static_cast<std::size_t>(pixels->height / 2) * pixels->width + pixels->width / 2) * 4;
        return {pixels->bytes[at + 3], pixels->bytes[at + 2], pixels->bytes[at + 1], pixels->bytes[at]};
    }

    std::shared_ptr<WindowManager> manager;
    int opened = 0;
};

TEST_F(ThemeSwitch, AnOpaqueThemeRestylesTheBarAndATransparentOneReopensItOnce) {
    open_bars();
    ASSERT_EQ(opened, 1);
    ASSERT_TRUE(bar());
    const HWND first = bar()->window();
    EXPECT_FALSE(bar()->transparency_allowed());
    const xaml::Color system_face = face();

    // XP Blue is opaque too: the same window, in blue, 30 px high.
    edit([](auto& e) { e.set_theme("Windows XP Blue"); });
    tests::pump_pending();
    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(bar());
    EXPECT_EQ(bar()->window(), first);
    const xaml::Color blue = face();
    EXPECT_NE(blue, system_face);
    EXPECT_GT(blue.b, blue.r + 100) << "blue";
    const RECT r = window_rect(first);
    EXPECT_EQ(r.bottom - r.top, 30);

    // Vista Aero's glass: the bars are closed and opened again, once, and
    // the new window allows transparency.
    edit([](auto& e) { e.set_theme("Windows Vista Aero"); });
    tests::pump_pending();
    EXPECT_EQ(opened, 2);
    ASSERT_TRUE(bar());
    EXPECT_NE(bar()->window(), first);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(bar()->transparency_allowed());
    EXPECT_LT(face().a, 255) << "see-through";
    const HWND second = bar()->window();

    // Back to an opaque theme: once more.
    edit([](auto& e) { e.set_theme("Windows XP Silver"); });
    tests::pump_pending();
    EXPECT_EQ(opened, 3);
    ASSERT_TRUE(bar());
    EXPECT_NE(bar()->window(), second);
    EXPECT_FALSE(bar()->transparency_allowed());

    EXPECT_NE(tests::read_file(zq_settings::settings_path()).find("\"Theme\": \"Windows XP Silver\""),
              std::string::npos);
}

}  // namespace
