// The text traces: their one form, and the line a measure writes to the
// standard error stream of a process started with TEXTDEBUG set.

#include <gtest/gtest.h>

#include <windows.h>

#include <limits>
#include <optional>
#include <string>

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

constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(TextTrace, NumbersTextsAndSizesHaveOneForm) {
    struct Number {
        double value;
        const char* text;
    } numbers[] = {{50, "50"}, {27.5, "27.5"}, {0.1, "0.1"}, {-1.7, "-1.7"}, {1'000'000, "1000000"},
                   {infinity, "inf"}, {-infinity, "-inf"}, {std::nan(""), "NaN"}, {41.53125, "41.53125"}, {1e-7, "0.0000001"}};
    for (const Number& n : numbers) EXPECT_EQ(trace::number(n.value), n.text);

    EXPECT_EQ(trace::optional_text(std::nullopt), "None");
    EXPECT_EQ(trace::optional_text(""), "Some(\"\")");
    EXPECT_EQ(trace::optional_text("Say \"hi\"\\\n\r\t\x01\x7F \xC3\xA9"),
              "Some(\"Say \\\"hi\\\"\\\\\\n\\r\\t\\u{1}\\u{7f} \xC3\xA9\")");
    EXPECT_EQ(trace::size({50, infinity}), "Size { width: 50, height: inf }");
}

TEST(TextTrace, MeasureAndDrawLinesFollowTheirTemplates) {
    EXPECT_EQ(trace::measure_line({"Open", {50, infinity}, {46, infinity}, false, 27.5}),
              "measure Some(\"Open\") avail=Size { width: 50, height: inf } max=Size { width: 46, height: inf } "
              "trims=false w=27.5");
    EXPECT_EQ(trace::measure_line({std::nullopt, {0, 0}, {0, 0}, true, 0}),
              "measure None avail=Size { width: 0, height: 0 } max=Size { width: 0, height: 0 } trims=true w=0");
    EXPECT_EQ(trace::draw_line({"12:45", 29.5, 1, true, "Display", "Aliased", 10.3, -4}),
              "draw Some(\"12:45\") at (29.5,1) snap=true raster=Display mode=Aliased m=(10.3,-4)");
}

// A view file beside this test, as a Windows path (Wine maps Z: to /).
std::string view_file(const std::string& name) {
    return std::string("Z:") + TALLOWIX_SOURCE_DIR + "/tests/xaml/text/views/" + name;
}

class TextTraceProcess : public TextTest {};

TEST_F(TextTraceProcess, AMeasureWritesItsLineToTheStandardErrorStream) {
    // The width the view tool will measure, worked out here the same way.
    const std::string markup = files::read_all(std::string(TALLOWIX_SOURCE_DIR) + "/tests/xaml/text/views/trace.xaml").value_or("");
    ASSERT_FALSE(markup.empty());
    const ElementPtr label = from_markup(markup);
    ASSERT_TRUE(label);
    const double width = text::desired_size(label, 120, 30).width - 4;

    tests::TempDir dir;
    const std::string errors = dir.file("stderr.txt");
    // The tool inherits the variable; this process reads it at most once, so
    // set and remove it around the start only.
    const auto before = paths::environment_variable(L"TEXTDEBUG");
    SetEnvironmentVariableW(L"TEXTDEBUG", L"");
    auto started = tests::HelperProcess::launch(paths::join(tests::test_program_folder(), "xaml_view.exe"),
                                                {view_file("trace.xaml"), "--size", "120", "30"}, {}, errors);
    SetEnvironmentVariableW(L"TEXTDEBUG", before ? before->c_str() : nullptr);
    ASSERT_TRUE(started) << (started ? "" : started.error().message);
    ASSERT_EQ(started->wait_exit(), 0u);
    EXPECT_EQ(tests::read_file(errors),
              "measure Some(\"Say \\\"hi\\\"\\tnow\") avail=Size { width: 120, height: 30 } "
              "max=Size { width: 116, height: 24 } trims=false w=" +
                  trace::number(width) + "\r\n");
}

}  // namespace
