// The settings-file check: which files survive reading and writing back, and
// the report.

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/settings_check.h"
#include "settings/record.h"
#include "settings/settings_file.h"
#include "base/text.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::ordered_json;
using namespace std::string_literals;

// Each case is checked in both orders, so the comparison must be symmetric. Numbers compare by
// value, so 1 equals 1.0 and 0 equals -0.0, but a string never equals a number. Arrays must match
// element by element and in length. Object keys may come in any order, but both objects must have
// the same set of keys.
TEST(SettingsCheckJsonEqual, NumbersCompareByValueAndKeysInAnyOrder) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"1", "1.0", true},
        {"1", "2", false},
        {"0", "-0.0", true},
        {"\"1\"", "1", false},
        {"null", "null", true},
        {"null", "false", false},
        {"true", "true", true},
        {"true", "false", false},
        {"\"a\"", "\"a\"", true},
        {"[1, 2]", "[1.0, 2]", true},
        {"[1, 2]", "[2, 1]", false},
        {"[1]", "[1, 1]", false},
        {"{\"a\": 1, \"b\": [2]}", "{\"b\": [2.0], \"a\": 1}", true},
        {"{\"a\": 1}", "{\"a\": 1, \"b\": 2}", false},
        {"{\"a\": 1, \"b\": 2}", "{\"a\": 1, \"c\": 2}", false},
        {"{}", "[]", false},
        {"{\"a\": {\"x\": null}}", "{\"a\": {\"x\": null}}", true},
    };
    for (const auto& c : cases) {
        const auto a = ordered_json::parse(c.a);
        const auto b = ordered_json::parse(c.b);
        EXPECT_EQ(settings_check::json_equal(a, b), c.equal) << c.a << " vs " << c.b;
        // The swapped call catches a comparison that holds only one way, such as checking only a's
        // keys against b, which would wrongly call {"a": 1} equal to {"a": 1, "b": 2}.
        EXPECT_EQ(settings_check::json_equal(b, a), c.equal) << c.b << " vs " << c.a;
    }
}

// profile_marker gives the TallowinProfile value, or nullopt when the key is absent. unknown_key
// ignores that key but flags "Extra". differs looks only at the keys the file has: with_marker
// lacks Theme yet matches, while other's false ShowClock does not.
TEST(SettingsCheckObjects, TheProfileMarkerIsTheOnlyExtraKey) {
    const auto known = ordered_json::parse(R"({"ShowClock": true, "Theme": "x"})");
    const auto written = ordered_json::parse(R"({"ShowClock": true, "Theme": "x"})");
    const auto with_marker = ordered_json::parse(R"({"TallowinProfile": 1, "ShowClock": true})");
    EXPECT_EQ(settings_check::profile_marker(with_marker), ordered_json(1));
    EXPECT_EQ(settings_check::profile_marker(known), std::nullopt);
    EXPECT_FALSE(settings_check::unknown_key(with_marker, known));
    EXPECT_FALSE(settings_check::differs(with_marker, written)) << "keys the file omits do not matter";
    const auto other = ordered_json::parse(R"({"ShowClock": false, "Extra": 1})");
    EXPECT_TRUE(settings_check::unknown_key(other, known));
    EXPECT_TRUE(settings_check::differs(other, written));
}

// Each test gets its own temporary folder, so paths and files never carry over between tests.
class SettingsCheckFiles : public testing::Test {
protected:
    // EXPECT rather than ASSERT: gtest's ASSERT macros need a void function, and a failed write
    // still shows up as a failure.
    std::string file(const std::string& name, std::string_view bytes) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(tests::write_file(path, bytes));
        return path;
    }
    tests::TempDir dir;
};

// A file passes only when reading it and writing it back yields equal JSON. So a value the reader
// accepts but changes, like Edge 7 becoming 3, fails. The profile marker must be the integer 1,
// and only one byte-order mark may lead.
TEST_F(SettingsCheckFiles, AFilePassesWhenItSurvivesReadingAndWritingBack) {
    const std::pair<std::string, bool> cases[] = {
        {zq_settings::Settings::defaults().to_json(), true},
        {R"({"ShowClock": false})", true},
        {"\xEF\xBB\xBF{\"ShowClock\": true}\r\n", true},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{\"ShowClock\": true}", false},  // one byte-order mark only
        {R"({"TallowinProfile": 1, "ShowClock": false})", true},
        {R"({"ShowClock": false, "TallowinProfile": 1})", true},
        {R"({"TallowinProfile": 2, "ShowClock": false})", false},
        {R"({"TallowinProfile": 1.0, "ShowClock": false})", false},
        {R"({"TallowinProfile": "1", "ShowClock": false})", false},
        {R"({"TallowinProfile": 1})", true},
        {R"({"ShowClock": false, "Unknown": 1})", false},
        {R"({"MiddleMouseToClose": true})", false},
        {R"({"TaskbarScale": 1.0, "RowCount": 1})", true},
        {R"({"TaskbarScale": 1.25})", true},
        {R"({"Edge": 7})", false},        // accepted, but written back as 3
        {R"({"Theme": null})", false},    // accepted, but written back as the default
        {R"({"QuickLaunchOrder": ["a", null]})", false},
        {R"({"NotifyIconBehaviors": [{"Behavior": 9}]})", true},
        {R"({"PinnedNotifyIcons": []})", true},
        {R"({"PinnedNotifyIcons": ["x"]})", false},
        {R"({"RowCount": 25})", false},   // rejected by the reader
        {"{\"Theme\": \"\xC3\x9Cn\xC3\xAF \xF0\x9F\x98\x80\"}", true},
        {"{\"Theme\": \"\xFF\"}", false}, // not UTF-8
        {"\xFF\xFE{\0}\0"s, false},       // UTF-16
        {"{}", false},
        {"[]", false},
        {"", false},
        {"{\"ShowClock\": false} x", false},
        {"{\"TaskbarScale\": 1.25}\0not JSON {["s, false},  // nothing but white space after the value
        {"{\"TaskbarScale\": 1.25}\0"s, false},
    };
    // The running index gives each case its own file, so no case overwrites another.
    int index = 0;
    for (const auto& [bytes, passes] : cases) {
        const std::string path = file("case" + std::to_string(index++) + ".json", bytes);
        EXPECT_EQ(settings_check::check_file(path), passes) << bytes;
    }
    // An empty path, a missing file and a folder all fail.
    EXPECT_FALSE(settings_check::check_file(""));
    EXPECT_FALSE(settings_check::check_file(dir.file("missing.json")));
    EXPECT_FALSE(settings_check::check_file(dir.path()));

    // The program reads no file beyond the bound, nor a text beyond its
    // setting's longest: neither passes.
    const auto padded = [](std::size_t size) {
        // The text {"ShowClock": false} is 20 bytes long. Inserting size - 20 spaces after the
        // brace makes it exactly size bytes. The size must be at least 20, or the unsigned
        // subtraction wraps around.
        std::string text = R"({"ShowClock": false})";
        text.insert(1, size - text.size(), ' ');
        return text;
    };
    EXPECT_TRUE(settings_check::check_file(file("bound.json", padded(zq_settings::max_file_bytes))));
    EXPECT_FALSE(settings_check::check_file(file("beyond.json", padded(zq_settings::max_file_bytes + 1))));
    // 255 characters is the longest ClockFormat that passes, and 256 is one too many.
    EXPECT_TRUE(settings_check::check_file(file("format.json", R"({"ClockFormat": ")" + std::string(255, 'h') + "\"}")));
    EXPECT_FALSE(settings_check::check_file(file("long.json", R"({"ClockFormat": ")" + std::string(256, 'h') + "\"}")));
}

// The report starts with a byte-order mark and gives one passing path per CRLF line, in list
// order. List lines are trimmed of surrounding white space, including the ideographic space and
// the no-break space. Blank lines are skipped, and missing or failing files are left out. An older
// report is replaced whole.
TEST_F(SettingsCheckFiles, TheReportListsPassingPathsAsTheListSpellsThem) {
    const std::string good = file("good.json", R"({"ShowClock": false})");
    const std::string bad = file("bad.json", R"({"Unknown": 1})");
    const std::string also_good = file("also good.json", R"({"AutoHide": true})");
    // Forward slashes stay as they are: the report names paths as listed.
    std::string also_good_slashed = also_good;
    for (char& c : also_good_slashed)
        if (c == '\\') c = '/';
    // The list itself opens with a byte-order mark and mixes CRLF and bare LF endings; both must
    // split lines the same way.
    const std::string list = "\xEF\xBB\xBF" "  " + good + "\t\r\n" + bad + "\r\n\r\n   \n" + dir.file("missing.json") +
                             "\n\xE3\x80\x80" + also_good_slashed + "\xC2\xA0";
    const std::string list_path = file("list.txt", list);
    const std::string report_path = dir.file("report.txt");
    ASSERT_TRUE(tests::write_file(report_path, "an older report, replaced whole"));

    // The bad and missing entries make no difference to the exit code: 0 means the run completed,
    // not that every file passed.
    EXPECT_EQ(settings_check::run(list_path, report_path), 0);
    EXPECT_EQ(tests::read_file(report_path), "\xEF\xBB\xBF" + good + "\r\n" + also_good_slashed + "\r\n");
}

// A list with only white space still exits 0, and its report holds nothing but the byte-order
// mark. Exit code 2 means the list could not be read or decoded, or the report could not be
// written.
TEST_F(SettingsCheckFiles, ExitCodes) {
    const std::string report = dir.file("report.txt");
    const std::string empty_list = file("empty.txt", "\xEF\xBB\xBF \r\n\r\n");
    EXPECT_EQ(settings_check::run(empty_list, report), 0);
    EXPECT_EQ(tests::read_file(report), "\xEF\xBB\xBF");

    // The list's only line is the path of a file that passes, so any failure below comes from the
    // report path.
    const std::string good_list = file("good.txt", file("good.json", "{\"AutoHide\": true}"));
    struct Case {
        const char* name;
        std::string list;
        std::string report;
    };
    const Case failures[] = {
        {"the list is missing", dir.file("missing.txt"), dir.file("r1.txt")},
        {"the list is no UTF-8", file("latin1.txt", "caf\xE9.json"), dir.file("r2.txt")},
        {"the report's folder is missing", good_list, dir.file("no\\such\\folder\\r3.txt")},
        {"the report is a folder", good_list, dir.path()},
    };
    for (const auto& c : failures) EXPECT_EQ(settings_check::run(c.list, c.report), 2) << c.name;
    // When the list fails, no report is created at all.
    EXPECT_FALSE(tests::file_exists(dir.file("r1.txt")));
    EXPECT_FALSE(tests::file_exists(dir.file("r2.txt")));
}

}  // namespace
