// The text traces: their one form, and the line a measure writes to the
// standard error stream of a process started with TEXTDEBUG set.

#include <gtest/gtest.h>

#include <windows.h>

#include <limits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"
#include "text_support.h"
#include "xaml/text/trace.h"

namespace {

using namespace xaml;
using namespace xaml::test;
namespace trace = text::trace;

TEST(TextTrace, NumbersTextsAndSizesHaveOneForm) {
    struct Number {
        double value;
        const char* text;
    } numbers[] = {{50, "50"}, {27.5, "27.5"}, {0.1, "0.1"}, {-1.7, "-1.7"}, {1'000'000, "1000000"},
                   {infinity, "inf"}, {-infinity, "-inf"}, {std::nan(""), "NaN"}, {41.53125, "41.53125"}, {1e-7, "0.0000001"}};
    // Numbers print in plain decimal, without exponent or trailing zeros: 1e-7 reads 0.0000001 and
    // 1000000 stays whole. Infinities and NaN are spelled out.
    for (const Number& n : numbers) EXPECT_EQ(trace::number(n.value), n.text);

    EXPECT_EQ(trace::optional_text(std::nullopt), "None");
    EXPECT_EQ(trace::optional_text(""), "Some(\"\")");
    EXPECT_EQ(trace::optional_text(std::string("Say \"hi\"\\\n\r\t\x01\x7F\0 \xC3\xA9\xFF", 19)),
              "Some(\"Say \\\"hi\\\"\\\\\\n\\r\\t\\u{1}\\u{7f}\\0 \xC3\xA9\\u{fffd}\")");
    EXPECT_EQ(trace::size({50, infinity}), "Size { width: 50, height: inf }");
}

TEST(TextTrace, MeasureAndDrawLinesFollowTheirTemplates) {
    // A measure line gives the text (None when absent), the available size, the maximum size,
    // whether it trims, and the measured width, in that order.
    EXPECT_EQ(trace::measure_line({"Open", {50, infinity}, {46, infinity}, false, 27.5}),
              "measure Some(\"Open\") avail=Size { width: 50, height: inf } max=Size { width: 46, height: inf } "
              "trims=false w=27.5");
    EXPECT_EQ(trace::measure_line({std::nullopt, {0, 0}, {0, 0}, true, 0}),
              "measure None avail=Size { width: 0, height: 0 } max=Size { width: 0, height: 0 } trims=true w=0");
    // A draw line gives the text, position, whether it snaps, the raster and mode names, and the
    // pair after m=.
    EXPECT_EQ(trace::draw_line({"12:45", 29.5, 1, true, "Display", "Aliased", 10.3, -4}),
              "draw Some(\"12:45\") at (29.5,1) snap=true raster=Display mode=Aliased m=(10.3,-4)");
}

// A view file beside this test, as a Windows path (Wine maps Z: to /).
std::string view_file(const std::string& name) {
    return std::string("Z:") + TALLOWIX_SOURCE_DIR + "/tests/xaml/text/views/" + name;
}

class TextTraceProcess : public TextTest {
protected:
    // Runs the view tool on the view with TEXTDEBUG set and returns what it
    // wrote to its standard error stream.
    static std::string traced_run(const std::string& view, const std::vector<std::string>& options) {
        tests::TempDir dir;
        const std::string errors = dir.file("stderr.txt");
        // The view is laid out at 120 by 30 before any extra options, such as --png.
        std::vector<std::string> args{view_file(view), "--size", "120", "30"};
        args.insert(args.end(), options.begin(), options.end());
        // The tool inherits the variable; this process reads it at most
        // once, so it is set and removed around the start only.
        const auto before = paths::environment_variable(L"TEXTDEBUG");
        SetEnvironmentVariableW(L"TEXTDEBUG", L"");
        auto started = tests::HelperProcess::launch(paths::join(tests::test_program_folder(), "xaml_view.exe"), args,
                                                    {}, errors);
        // The former value is put back, or the variable removed when there was none.
        SetEnvironmentVariableW(L"TEXTDEBUG", before ? before->c_str() : nullptr);
        EXPECT_TRUE(started) << (started ? "" : started.error().message);
        // A failed launch returns an empty string, so the caller's comparison fails instead of
        // reading a file that was never written.
        if (!started) return {};
        EXPECT_EQ(started->wait_exit(), 0u);
        return tests::read_file(errors);
    }

    static ElementPtr view_element(const std::string& view) {
        // Reads the same view file the tool loads, so expected values can be worked out in this
        // process.
        const auto markup = files::read_all(std::string(TALLOWIX_SOURCE_DIR) + "/tests/xaml/text/views/" + view);
        EXPECT_TRUE(markup);
        return markup ? from_markup(*markup) : nullptr;
    }
};

TEST_F(TextTraceProcess, AMeasureAndADrawWriteTheirLinesToTheStandardErrorStream) {
    // The width the view tool will measure, worked out here the same way.
    const ElementPtr label = view_element("trace.xaml");
    ASSERT_TRUE(label);
    // Subtracting 4 matches the gap between the available width 120 and the max width 116 in the
    // line. Each line the tool writes ends in CRLF.
    const double width = text::desired_size(label, 120, 30).width - 4;
    const std::string measured = "measure Some(\"Say \\\"hi\\\"\\tnow\") avail=Size { width: 120, height: 30 } "
                                 "max=Size { width: 116, height: 24 } trims=false w=" +
                                 trace::number(width) + "\r\n";
    // Without --png only the measure line is written; with it, a draw line follows.
    EXPECT_EQ(traced_run("trace.xaml", {}), measured);

    tests::TempDir dir;
    EXPECT_EQ(traced_run("trace.xaml", {"--png", dir.file("trace.png")}),
              measured + "draw Some(\"Say \\\"hi\\\"\\tnow\") at (1,2) snap=false raster=Ideal mode=Auto m=(0,0)\r\n");
}

TEST_F(TextTraceProcess, ACentredDisplayLabelIsDrawnAliasedAtAWholePixel) {
    const ElementPtr label = view_element("display.xaml");
    ASSERT_TRUE(label);
    // Giving the label its 120 by 30 render size lets create_text_layout place it as the tool
    // will.
    Element::layout_mut(label)->render_size = {120, 30};
    const auto drawn = text::create_text_layout(label);
    ASSERT_TRUE(drawn);
    // A fractional x is needed so that snapping to a whole pixel shows in the traced line.
    ASSERT_NE(drawn->x, std::round(drawn->x)) << "pick a text whose centred place is not a whole pixel";

    tests::TempDir dir;
    const std::string errors = traced_run("display.xaml", {"--png", dir.file("display.png")});
    const std::string draw_line = "draw Some(\"9:05\") at (" + trace::number(std::round(drawn->x)) +
                                  ",0) snap=true raster=Aliased mode=Aliased m=(0,0)\r\n";
    ASSERT_GE(errors.size(), draw_line.size());
    // Only the end of the output is compared, since the draw line follows the measure line.
    EXPECT_EQ(errors.substr(errors.size() - draw_line.size()), draw_line) << errors;
}

}  // namespace
