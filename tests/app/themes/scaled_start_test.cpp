// XP's start buttons on scaled bars show pictures drawn for them: the
// button's picture at twice the size, which a bar at 2 shows pixel for
// pixel and smaller scales shrink, instead of the small picture enlarged.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/presentation/look_fixture.h"
#include "base/paths.h"
#include "xaml/styling/asset_store.h"
#include "xaml/types/graphics.h"

namespace {

using tests::LookFixture;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

struct ScaledButtonCase {
    const char* theme;
    const char* picture;
};

// A bare start button without the bar's face behind it and without a
// label: only the button's picture is drawn.
constexpr const char* bare_start_button = R"(
<t:Taskbar xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
           xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml" xmlns:t="clr-namespace:Tallowin"
           AppBarEdge="Bottom" Orientation="Horizontal" Rows="1">
  <DockPanel LastChildFill="False"><ToggleButton x:Name="Start" Style="{DynamicResource StartButton}"/></DockPanel>
</t:Taskbar>)";

// The picture file itself at scale 1, pixel for pixel.
std::string picture_markup(const std::string& path) {
    return R"(<t:Taskbar xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
           xmlns:t="clr-namespace:Tallowin"><Canvas><Image Source=")" +
           path + R"(" Width="198" Height="180" Stretch="Fill"/></Canvas></t:Taskbar>)";
}

TEST(ScaledStartButtons, XpButtonsShowAPictureDrawnForTheScale) {
    const ScaledButtonCase cases[] = {
        {"Windows XP Blue", "startxpbluebuttonscaled.png"},
        {"Windows XP Olive Green", "startxpgreenbuttonscaled.png"},
        {"Windows XP Silver", "startxpsilverbuttonscaled.png"},
        {"Windows XP Royale", "startxproyalebuttonscaled.png"},
        {"Windows XP Royale Noir", "startnoirscaled.png"},
        {"Windows XP Zune Style", "startxpzunebuttonscaled.png"},
        {"Windows XP Embedded Style", "startxpembeddedbuttonscaled.png"},
    };
    const std::string resources = paths::join(assets::ensure_installed(), "Resources");
    for (const ScaledButtonCase& c : cases) {
        SCOPED_TRACE(c.theme);
        LookFixture look(c.theme);
        const std::string path = paths::join(resources, c.picture);
        const ElementPtr picture_root = look.build(picture_markup(path));
        ASSERT_TRUE(picture_root);
        const auto picture = LookFixture::draw(picture_root, 198, 60, 1);
        ASSERT_TRUE(picture);
        LookFixture::keep_picture(*picture, std::string("scaled-start-picture-") + c.theme);

        for (const double scale : {1.25, 1.5, 2.0}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale);
            const ElementPtr root = look.build(bare_start_button);
            ASSERT_TRUE(root);
            Element::set_property_by_name(root, "IsScaled", Value::boolean(true));
            const auto drawn = LookFixture::draw(root, 99, 30, scale);
            ASSERT_TRUE(drawn);
            const ElementPtr face = Element::lookup_name(tests::named(root, "Start"), "Face");
            ASSERT_TRUE(face) << "the template names its picture Face";
            const auto image = tests::value_of(face, "Source").shared_image_source();
            ASSERT_TRUE(image && image->path());
            EXPECT_EQ(assets::normalize_path(*image->path()), assets::normalize_path(path));
            LookFixture::keep_picture(*drawn, std::string("scaled-start-") + c.theme + "-" + std::to_string(scale));
            if (scale != 2.0) continue;
            // At 2 each pixel of the rounded end of the frame at rest (past
            // the word's shadow, which the template writes over the body)
            // is the picture's own: its edge as sharp as the picture draws it.
            ASSERT_EQ(drawn->width, 198u);
            ASSERT_EQ(drawn->height, 60u);
            std::size_t differing = 0, opaque = 0;
            for (std::size_t y = 0; y < 60; ++y)
                for (std::size_t x = 160; x < 198; ++x)
                    for (std::size_t b = 0; b < 4; ++b) {
                        const std::size_t at = (y * 198 + x) * 4 + b;
                        differing += drawn->bytes[at] != picture->bytes[at];
                        opaque += b == 3 && picture->bytes[at] == 255;
                    }
            EXPECT_GT(opaque, 500u) << "the rounded end is there";
            EXPECT_EQ(differing, 0u) << "bytes of the rounded end that differ from the picture's";
        }
    }
}

}  // namespace
