// The system icons on a real bar, drawn as the bar draws them: the drawn
// glyphs are white, and each theme says whether its notification area shows
// them inverted, so that they stand out from its face: dark on the light
// classic face of "System", white on the blue of "Windows XP Blue".

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../presentation/look_fixture.h"
#include "../tray/tray_bar_fixture.h"
#include "app/sysicons/system_icons.h"
#include "base/text.h"
#include "reader_fakes.h"
#include "xaml/render/offscreen.h"

namespace system_icons_bar_tests {

using namespace system_icons;

// Rec. 601 luma of a straight colour, 0 to 255.
double luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

// The mean luma of the bar's pixels under the icon's solid glyph pixels and
// under its clear ones (the face around the glyph).
struct IconContrast {
    double glyph = 0;
    double face = 0;
    std::size_t glyph_pixels = 0;
    std::size_t face_pixels = 0;
};

class SystemIconsOnTheBar : public tray_bar_tests::TrayOnTheBar {
protected:
    void TearDown() override {
        system_icons::stop();
        TrayOnTheBar::TearDown();
    }

    void use_theme(const char* theme) {
        zq_settings::SettingsEdit edit;
        edit.set_theme(theme);
        zq_settings::update(std::move(edit));
        services->dictionaries->apply_theme();
    }

    // The icons with a volume and a network reading of the test's own.
    void start_icons() {
        ReaderOptions options;
        options.probes = std::make_shared<system_icons_tests::FakeProbes>();
        options.hand_over = [](SystemStatus) {};
        system_icons::start(area, std::move(options));
        ASSERT_TRUE(current());
        SystemStatus status;
        status.audio_device = "Speakers";
        status.volume = 100;
        status.connected = true;
        status.internet = true;
        status.network_name = "Home";
        apply_state(*current(), status);
    }

    std::shared_ptr<NotifyIcon> icon_with(std::string_view guid) const {
        for (const auto& icon : area->snapshot_icons())
            if (icon->guid() == tray::parse_guid(guid)) return icon;
        return nullptr;
    }

    // The icon's picture as the bar draws it, against its own pixels.
    IconContrast contrast_of(const std::shared_ptr<taskbar::Taskbar>& bar, const std::shared_ptr<NotifyIcon>& icon) {
        IconContrast out;
        const xaml::ElementPtr control = control_of(bar, icon);
        EXPECT_TRUE(control) << "the icon is on the bar";
        const xaml::ElementPtr image = control ? xaml::Element::lookup_name(control, "NotifyIconImage") : nullptr;
        EXPECT_TRUE(image);
        EXPECT_TRUE(icon->image());
        if (!image || !icon->image()) return out;
        const icons::IconBitmap& picture = *icon->image();
        RECT window{};
        GetWindowRect(bar->window(), &window);
        const auto drawn = render::render_to_pixels(bar->root(), window.right - window.left,
                                                    window.bottom - window.top, 1);
        EXPECT_TRUE(drawn);
        if (!drawn) return out;
        const tests::RootBox box = tests::box_in_root(image);
        const double w = box.bottom_right.x - box.top_left.x, h = box.bottom_right.y - box.top_left.y;
        EXPECT_GE(w, 8);
        EXPECT_GE(h, 8);
        for (std::uint32_t y = 0; y < picture.height; ++y)
            for (std::uint32_t x = 0; x < picture.width; ++x) {
                const std::uint8_t alpha = picture.data()[(static_cast<std::size_t>(y) * picture.width + x) * 4 + 3];
                if (alpha != 0 && alpha < 240) continue;  // an edge: neither glyph nor face
                const auto px = static_cast<std::uint32_t>(box.top_left.x + (x + 0.5) * w / picture.width);
                const auto py = static_cast<std::uint32_t>(box.top_left.y + (y + 0.5) * h / picture.height);
                if (px >= drawn->width || py >= drawn->height) continue;
                const std::size_t at = (static_cast<std::size_t>(py) * drawn->width + px) * 4;
                const double l = luma(drawn->bytes[at + 2], drawn->bytes[at + 1], drawn->bytes[at]);
                if (alpha) {
                    out.glyph += l;
                    ++out.glyph_pixels;
                } else {
                    out.face += l;
                    ++out.face_pixels;
                }
            }
        if (out.glyph_pixels) out.glyph /= static_cast<double>(out.glyph_pixels);
        if (out.face_pixels) out.face /= static_cast<double>(out.face_pixels);
        return out;
    }
};

TEST_F(SystemIconsOnTheBar, TheDrawnGlyphsStandOutFromTheFaceOfEachTheme) {
    struct Case {
        const char* theme;
        bool light_face;  // dark glyphs on it
    };
    // Without the system's volume library (as under Wine) the speaker is
    // drawn too; the network glyph always is.
    const bool speaker_drawn =
        GetFileAttributesW(tlx::to_wide(system_program_path("SndVolSSO.dll")).c_str()) == INVALID_FILE_ATTRIBUTES;
    std::vector<std::string_view> drawn_icons{tray::network_guid};
    if (speaker_drawn) drawn_icons.push_back(tray::volume_guid);

    for (const Case& c : {Case{"System", true}, Case{"Windows XP Blue", false}}) {
        SCOPED_TRACE(c.theme);
        use_theme(c.theme);
        start_icons();
        const auto bar = open_bar();
        ASSERT_TRUE(bar);
        for (const std::string_view guid : drawn_icons) {
            SCOPED_TRACE(std::string(guid));
            const auto icon = icon_with(guid);
            ASSERT_TRUE(icon);
            const IconContrast seen = contrast_of(bar, icon);
            ASSERT_GT(seen.glyph_pixels, 10u);
            ASSERT_GT(seen.face_pixels, 10u);
            if (c.light_face) {
                EXPECT_GT(seen.face, 150) << "a light face";
                EXPECT_LT(seen.glyph, seen.face - 100) << "dark glyphs on it";
            } else {
                EXPECT_LT(seen.face, 160) << "a dark face";
                EXPECT_GT(seen.glyph, seen.face + 80) << "light glyphs on it";
            }
        }
        close_bars();
        system_icons::stop();
    }
}

}  // namespace system_icons_bar_tests
