// The view tool: a view file laid out by tests/helpers/xaml_view.exe, its
// dump compared with the expected text byte for byte, and its picture.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../render/render_support.h"
#include "base/paths.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"

namespace {

// A fixture file of the tests' views, as a Windows path (Wine maps Z: to /).
std::string fixture(const std::string& name, const std::string& area = "layout") {
    // The source directory is written after the drive letter, with the tests' folders joined by
    // forward slashes.
    return std::string("Z:") + TALLOWIX_SOURCE_DIR + "/tests/xaml/" + area + "/views/" + name;
}

// exit_code stays empty when the tool could not be started.
struct ToolRun {
    std::optional<std::uint32_t> exit_code;
    std::string errors;
};

// Starts xaml_view.exe from the test program folder with stderr sent to a file in dir, waits for
// it to exit, and then reads that file.
ToolRun view_tool(const std::vector<std::string>& args, const tests::TempDir& dir) {
    const std::string errors = dir.file("stderr.txt");
    auto started = tests::HelperProcess::launch(paths::join(tests::test_program_folder(), "xaml_view.exe"), args,
                                                {}, errors);
    // A failed launch is recorded as a non-fatal failure and returns an empty run, so the callers'
    // exit code checks fail too.
    EXPECT_TRUE(started) << (started ? "" : started.error().message);
    if (!started) return {};
    // The wait comes before reading stderr so that the whole output has been written.
    ToolRun run{started->wait_exit(), {}};
    run.errors = tests::read_file(errors);
    return run;
}

// The dump must match the stored .dump.txt exactly. The cases include a fractional height and a
// scale of 1.25.
TEST(XamlViewTool, WritesTheDumpOfTheLaidOutView) {
    // A bar of panels, and a Grid laid out by its own rules.
    struct Case {
        std::string view, width, height;
    } cases[] = {{"bar", "240", "30.5"}, {"grid", "300", "40"}};
    for (const Case& c : cases) {
        // Each case gets its own fresh temporary folder.
        tests::TempDir dir;
        const std::string out = dir.file(c.view + ".txt");
        const ToolRun run =
            view_tool({fixture(c.view + ".xaml"), "--size", c.width, c.height, "--scale", "1.25", "--dump", out}, dir);
        ASSERT_EQ(run.exit_code, 0u) << c.view << ": " << run.errors;
        EXPECT_EQ(run.errors, "") << c.view;
        EXPECT_EQ(tests::read_file(out), tests::read_file(fixture(c.view + ".dump.txt"))) << c.view;
    }
}

// A view that fails to load exits with 1, names the file in its errors, and writes no dump.
TEST(XamlViewTool, AViewThatCannotBeLoadedWritesNothing) {
    tests::TempDir dir;
    const std::string out = dir.file("broken.txt");
    const ToolRun run = view_tool({fixture("broken.xaml"), "--size", "100", "30", "--dump", out}, dir);
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_NE(run.errors.find("broken.xaml"), std::string::npos) << run.errors;
    EXPECT_FALSE(tests::file_exists(out));
}

// Each refused run exits with 2, which keeps it apart from the load failure's 1, names its reason,
// and never creates out.
TEST(XamlViewTool, UsageErrorsUnreadableFilesAndPicturesAreRefused) {
    tests::TempDir dir;
    const std::string out = dir.file("out.txt");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{fixture("bar.xaml"), "--dump", out}, "--size is required"},
        {{fixture("bar.xaml"), "--size", "100"}, "--size needs two values"},
        {{fixture("bar.xaml"), "--size", "100", "wide", "--dump", out}, "--size takes two finite numbers"},
        {{fixture("bar.xaml"), "--size", "inf", "30", "--dump", out}, "--size takes two finite numbers"},
        {{fixture("bar.xaml"), "--size", "100", "30", "--scale", "0", "--dump", out}, "--scale takes a number above 0"},
        {{fixture("bar.xaml"), "--size", "100", "30", "--colour", "red"}, "unexpected argument --colour"},
        {{"--size", "100", "30"}, "no view given"},
        {{fixture("missing.xaml"), "--size", "100", "30", "--dump", out}, "cannot read"},
        {{fixture("bar.xaml"), "--size", "100", "30", "--png", dir.file("no folder\\bar.png")}, "cannot write"},
    };
    for (const Case& c : cases) {
        const ToolRun run = view_tool(c.args, dir);
        EXPECT_EQ(run.exit_code, 2u) << c.message;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_FALSE(tests::file_exists(out)) << c.message;
    }
}

TEST(XamlViewTool, WritesTheRenderedViewAsAStraightAlphaPng) {
    tests::TempDir dir;
    const std::string out = dir.file("swatch.png");
    const ToolRun run =
        view_tool({fixture("swatch.xaml", "render"), "--size", "100.3", "20", "--scale", "1.5", "--png", out}, dir);
    ASSERT_EQ(run.exit_code, 0u) << run.errors;
    const auto png = xaml::test::decode_png(out);
    ASSERT_TRUE(png);
    // 100.3 × 1.5 is 150.45, which comes out as 151 pixels. 20 × 1.5 gives exactly 30.
    EXPECT_EQ(png->width, 151u);
    EXPECT_EQ(png->height, 30u);
    using xaml::test::pixel;
    // Half-transparent blue must keep its full blue channel, within 1, because the colour channels
    // are not multiplied by alpha.
    EXPECT_TRUE(xaml::test::close_to(pixel(*png, 7, 15), {0, 0, 255, 128}, 1)) << "straight, not premultiplied";
    EXPECT_EQ(pixel(*png, 37, 15), xaml::test::blue);
    // This pixel must be fully transparent.
    EXPECT_EQ(pixel(*png, 22, 15).a, 0);
}

}  // namespace
