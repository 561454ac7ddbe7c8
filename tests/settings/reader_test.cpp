// Reading settings-file text: decoding, the strict and lenient parses, the
// legacy keys and the JSON reader's limits.

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "settings/settings_file.h"
#include "base/text.h"

namespace {

using namespace zq_settings;
using namespace std::string_literals;

using Change = std::function<void(Settings&)>;
// The change for a case whose read must equal Settings::defaults() exactly, so a key that is
// ignored, null or accepted without effect passes only if no field moves.
const Change unchanged = [](Settings&) {};

// The message expected when a JSON value has the wrong type for its setting; for example
// conversion("System.Int32", "RowCount") gives "The JSON value could not be converted to
// System.Int32. Path: $.RowCount", and an empty key leaves the path as "$.".
std::string conversion(std::string_view type, std::string_view key) {
    return "The JSON value could not be converted to " + std::string(type) + ". Path: $." + std::string(key);
}

// Expected for a whole text of null and for PinnedNotifyIcons set to null in the strict read,
// where the other settings give a conversion message instead.
const std::string null_reference = "Object reference not set to an instance of an object.";
// A bad element anywhere in a list setting names the list's type and key, not the element, so
// these two names serve every list case.
const std::string behaviors_type = "System.Collections.Generic.List`1[Tallowin.Utilities.NotifyIconBehaviorSetting]";
const std::string string_list_type = "System.Collections.Generic.List`1[System.String]";

// One strict read: the text given to from_json_text, the message it must fail with, and the edit
// that turns the defaults into the settings a successful read must give.
struct StrictCase {
    std::string text;
    std::string error;  // empty: the parse succeeds
    Change change = unchanged;
};

// Takes the array by reference so its length N stays known and any number of cases fits one call.
template <std::size_t N>
void expect_strict_reads(const StrictCase (&cases)[N]) {
    for (const auto& c : cases) {
        // ASSERT inside the loop ends the whole test at the first case that fails in the wrong
        // direction; the text in the message tells which case it was.
        const auto read = Settings::from_json_text(c.text);
        if (c.error.empty()) {
            // The streamed message is only evaluated when the assertion fails, so read.error() is
            // reached only for a failed read.
            ASSERT_TRUE(read.ok()) << c.text << ": " << read.error().message;
            // Comparing the whole Settings, not one field, also catches a read that moved a
            // setting the case did not name.
            Settings expected = Settings::defaults();
            c.change(expected);
            EXPECT_EQ(*read, expected) << c.text;
        } else {
            ASSERT_FALSE(read.ok()) << c.text;
            EXPECT_EQ(read.error().message, c.error) << c.text;
        }
    }
}

TEST(SettingsFromJsonText, StrictParseOfSettingValues) {
    // Integers must be written as integers that fit: 3.0, 3000000000 and "3" are conversion
    // errors, while 25 is a range error. Edge 7 and -1 read without error and leave the defaults.
    // Keys match only with their exact case ("showClock" is ignored), unknown keys are skipped
    // whatever they hold, a null list element becomes an empty string or no identifier, and with a
    // repeated key the later value wins.
    const StrictCase cases[] = {
        {R"({"RowCount": 25, "ShowClock": false})", "The value 25 is out of range for RowCount."},
        {R"({"RowCount": 20})", "", [](auto& s) { s.row_count = 20; }},
        {R"({"RowCount": 3.0})", conversion("System.Int32", "RowCount")},
        {R"({"RowCount": 3000000000})", conversion("System.Int32", "RowCount")},
        {R"({"RowCount": "3"})", conversion("System.Int32", "RowCount")},
        {R"({"VirtualDesktopCount": 10})", "The value 10 is out of range for VirtualDesktopCount."},
        {R"({"PropertiesLastTab": -1})", "The value -1 is out of range for PropertiesLastTab."},
        {R"({"Edge": 7})", ""},
        {R"({"Edge": -1})", ""},
        {R"({"Edge": 1})", "", [](auto& s) { s.edge = AppBarEdge::Top; }},
        {R"({"Edge": 2.0})", conversion("Tallowin.Utilities.AppBarEdge", "Edge")},
        {R"({"Edge": 1e0})", conversion("Tallowin.Utilities.AppBarEdge", "Edge")},
        {R"({"Edge": 9999999999})", conversion("Tallowin.Utilities.AppBarEdge", "Edge")},
        {R"({"Edge": null})", conversion("Tallowin.Utilities.AppBarEdge", "Edge")},
        {R"({"ClockClickAction": 4})", "", [](auto& s) { s.clock_click_action = ClockClickOption::Calendar; }},
        {R"({"TaskWheelAction": 2})", ""},
        {R"({"TaskbarScale": 4})", "", [](auto& s) { s.taskbar_scale = 4.0; }},
        {R"({"TaskbarScale": 1.25})", "", [](auto& s) { s.taskbar_scale = 1.25; }},
        {R"({"TaskbarScale": 0.25})", "The value 0.25 is out of range for TaskbarScale."},
        {R"({"TaskbarScale": 5})", "The value 5 is out of range for TaskbarScale."},
        {R"({"TaskbarScale": "2"})", conversion("System.Double", "TaskbarScale")},
        {R"({"TaskbarScale": null})", conversion("System.Double", "TaskbarScale")},
        {R"({"Theme": null})", ""},
        {R"({"Theme": "System"})", "", [](auto& s) { s.theme = "System"; }},
        {R"({"Theme": 5})", conversion("System.String", "Theme")},
        {R"({"ShowClock": null})", conversion("System.Boolean", "ShowClock")},
        {R"({"ShowClock": 0})", conversion("System.Boolean", "ShowClock")},
        {R"({"ShowClock": false})", "", [](auto& s) { s.show_clock = false; }},
        {R"({"showClock": false, "Other": [1, {"x": null}]})", ""},
        {R"({"QuickLaunchOrder": ["a", null]})", "", [](auto& s) { s.quick_launch_order = {"a", ""}; }},
        {R"({"QuickLaunchOrder": null})", ""},
        {R"({"QuickLaunchOrder": ["a", 1]})", conversion(string_list_type, "QuickLaunchOrder")},
        {R"({"QuickLaunchOrder": "a"})", conversion(string_list_type, "QuickLaunchOrder")},
        {R"({"NotifyIconBehaviors": [{"Behavior": 9}]})", "",
         [](auto& s) { s.notify_icon_behaviors = {{std::nullopt, 9}}; }},
        {R"({"NotifyIconBehaviors": [{"Identifier": "x", "Behavior": -3}, {"Identifier": null, "Other": 1}]})", "",
         [](auto& s) { s.notify_icon_behaviors = {{"x", -3}, {std::nullopt, 0}}; }},
        {R"({"NotifyIconBehaviors": []})", "", [](auto& s) { s.notify_icon_behaviors = {}; }},
        {R"({"NotifyIconBehaviors": [{"Behavior": null}]})", conversion(behaviors_type, "NotifyIconBehaviors")},
        {R"({"NotifyIconBehaviors": [{"Behavior": 1.0}]})", conversion(behaviors_type, "NotifyIconBehaviors")},
        {R"({"NotifyIconBehaviors": [{"Identifier": 5}]})", conversion(behaviors_type, "NotifyIconBehaviors")},
        {R"({"NotifyIconBehaviors": [null]})", conversion(behaviors_type, "NotifyIconBehaviors")},
        {R"({"Language": "de", "Language": "fr"})", "", [](auto& s) { s.language = "fr"; }},
    };
    expect_strict_reads(cases);
}

TEST(SettingsFromJsonText, LegacyKeys) {
    // A legacy key that takes effect also sets save_at_once; a null or empty legacy value sets
    // nothing, as its cases expect the defaults.
    const auto close_task = [](Settings& s) {
        s.task_middle_click_action = TaskMiddleClickOption::CloseTask;
        s.save_at_once = true;
    };
    // Each pinned identifier becomes a behavior of 2, a null one with no identifier; a null
    // PinnedNotifyIcons fails with the null-reference message rather than a conversion one.
    const StrictCase cases[] = {
        {R"({"MiddleMouseToClose": true})", "", close_task},
        {R"({"MiddleMouseToClose": false})", "",
         [](auto& s) { s.task_middle_click_action = TaskMiddleClickOption::OpenNewInstance; s.save_at_once = true; }},
        {R"({"MiddleMouseToClose": null})", ""},
        {R"({"MiddleMouseToClose": "yes"})", conversion("System.Nullable`1[System.Boolean]", "MiddleMouseToClose")},
        // Keys apply in file order: a later key wins.
        {R"({"TaskMiddleClickAction": 0, "MiddleMouseToClose": true})", "", close_task},
        {R"({"MiddleMouseToClose": true, "TaskMiddleClickAction": 0})", "",
         [](auto& s) { s.task_middle_click_action = TaskMiddleClickOption::DoNothing; s.save_at_once = true; }},
        {R"({"PinnedNotifyIcons": []})", ""},
        {R"({"PinnedNotifyIcons": null})", null_reference},
        {R"({"PinnedNotifyIcons": ["a", null]})", "",
         [](auto& s) { s.notify_icon_behaviors = {{"a", 2}, {std::nullopt, 2}}; s.save_at_once = true; }},
        {R"({"PinnedNotifyIcons": [1]})", conversion("System.String[]", "PinnedNotifyIcons")},
        {R"({"PinnedNotifyIcons": {}})", conversion("System.String[]", "PinnedNotifyIcons")},
    };
    expect_strict_reads(cases);
}

TEST(SettingsFromJsonText, TheWholeTextMustBeOneObject) {
    // A top-level null gives the null-reference message; any other value that is no object gives a
    // conversion message whose path is just "$.".
    const std::pair<std::string, std::string> cases[] = {
        {"null", null_reference},
        {" [] ", conversion("Tallowin.Utilities.Settings", "")},
        {"\"text\"", conversion("Tallowin.Utilities.Settings", "")},
        {"3", conversion("Tallowin.Utilities.Settings", "")},
        {"true", conversion("Tallowin.Utilities.Settings", "")},
    };
    for (const auto& [text, error] : cases) {
        const auto read = Settings::from_json_text(text);
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_EQ(read.error().message, error) << text;
    }
    // Only white space may follow the value; a byte-order mark may lead it.
    EXPECT_TRUE(Settings::from_json_text("\xEF\xBB\xBF{}\r\n\t ").ok());
    // Trailing text, a second object, empty text, a trailing comma, a comment and single quotes
    // are each refused.
    for (const char* bad : {"{} x", "{}{}", "", "{\"ShowClock\": false,}", "// note\n{}", "{'Theme': 'x'}"})
        EXPECT_FALSE(Settings::from_json_text(bad).ok()) << bad;
}

TEST(SettingsFromJsonText, ANulByteEndsNothing) {
    // A NUL is no white space: whatever follows it, the text is refused, by
    // both parses, and told where the NUL is.
    struct Case {
        std::string text;
        std::string suffix;
    };
    // The s suffix keeps the embedded NULs; without it the std::string would end at the first NUL.
    // In the first text the object fills columns 1 to 22, so the NUL is at column 23; in the
    // fifth, "{\"ShowClock\": " is 14 bytes and the NUL is at 15. The last case's empty suffix
    // matches any message.
    const Case cases[] = {
        {"{\"TaskbarScale\": 1.25}\0not JSON {["s, " at line 1 column 23"},
        {"{\"TaskbarScale\": 1.25}\0"s, " at line 1 column 23"},
        {"{\"ShowClock\": false}\r\n\0\0\0"s, " at line 2 column 1"},
        {"\0{}"s, " at line 1 column 1"},
        {"{\"ShowClock\": \0false}"s, " at line 1 column 15"},
        {"{\"Theme\": \"a\0b\"}"s, ""},  // inside a string the reader refuses it itself
    };
    for (const auto& c : cases) {
        const auto strict = Settings::from_json_text(c.text);
        // The same text must be refused by the strict read, the lenient read and the bare
        // parse_json_text, so no caller can skip past a NUL.
        ASSERT_FALSE(strict.ok()) << testing::PrintToString(c.text);
        EXPECT_TRUE(strict.error().message.ends_with(c.suffix)) << strict.error().message;
        EXPECT_FALSE(Settings::from_json_text_lenient(c.text).ok()) << testing::PrintToString(c.text);
        EXPECT_FALSE(parse_json_text(c.text).ok()) << testing::PrintToString(c.text);
    }
    // An escaped NUL in a string is a character like any other.
    const auto escaped = Settings::from_json_text(R"({"Theme": "a\u0000b"})");
    ASSERT_TRUE(escaped.ok()) << escaped.error().message;
    EXPECT_EQ(escaped->theme, "a\0b"s);
}

TEST(SettingsFromJsonText, SyntaxErrorsTellWhere) {
    struct Case {
        std::string text;
        std::string suffix;
    };
    const Case cases[] = {
        // The position is the last byte the reader took: the one that broke the token.
        {"{\"ShowClock\": falsy}", " at line 1 column 19"},
        {"{\r\n  \"ShowClock\": true\r\n  \"Theme\": \"x\"\r\n}", " at line 3 column 9"},
        {"{\n\"Theme\": \"x\",\n", " at line 3 column 1"},
    };
    for (const auto& c : cases) {
        const auto read = Settings::from_json_text(c.text);
        ASSERT_FALSE(read.ok()) << c.text;
        const std::string& message = read.error().message;
        EXPECT_TRUE(message.ends_with(c.suffix)) << message;
        // More than ten characters beyond the suffix means a description of the fault comes before
        // the position.
        EXPECT_GT(message.size(), c.suffix.size() + 10) << "the reader's description comes first: " << message;
    }
}

TEST(SettingsFromJsonText, NestingDeeperThanTheLimitIsRefused) {
    // With levels 3 this gives {"Deep": [[]]}: the object and two arrays.
    const auto nested = [](std::size_t levels) {
        // The object is the first level.
        return "{\"Deep\": " + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    EXPECT_TRUE(Settings::from_json_text(nested(max_json_depth)).ok());
    // The prefix {"Deep": is 9 bytes, so the brackets start at column 10 and the first one past
    // the limit is the bracket at column 9 + max_json_depth, 73 for a limit of 64; the message
    // names 64, so the expectation holds only while max_json_depth is 64.
    const auto too_deep = Settings::from_json_text(nested(max_json_depth + 1));
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error().message,
              "The JSON value is nested more than 64 levels deep at line 1 column " + std::to_string(9 + max_json_depth));
    // Far too deep for any stack: refused as quickly.
    EXPECT_FALSE(Settings::from_json_text(nested(1'000'000)).ok());
    // Brackets inside strings are no nesting.
    EXPECT_TRUE(Settings::from_json_text("{\"QuickLaunchPath\": \"" + std::string(1000, '[') + "\\\"{\"}").ok());
}

TEST(SettingsFromJsonText, ANumberBeyondTheDoubleRangeIsOnlyItsSettingsFault) {
    const std::string huge_integer(400, '9');
    // A number past the double range becomes an infinity, or 0.0 on underflow, and only its own
    // setting fails: the scale by its range check, integer, enum, text, list and nullable settings
    // by their conversion message. The largest finite double is still read as a number and then
    // refused by the scale's range.
    const StrictCase cases[] = {
        {R"({"TaskbarScale": 1e400})", "The value Infinity is out of range for TaskbarScale."},
        {R"({"TaskbarScale": -1E+400})", "The value -Infinity is out of range for TaskbarScale."},
        {R"({"TaskbarScale": )" + huge_integer + "}", "The value Infinity is out of range for TaskbarScale."},
        {R"({"TaskbarScale": 1e-400})", "The value 0.0 is out of range for TaskbarScale."},  // underflow is zero
        {R"({"RowCount": 1e400})", conversion("System.Int32", "RowCount")},
        {R"({"Edge": -)" + huge_integer + "}", conversion("Tallowin.Utilities.AppBarEdge", "Edge")},
        {R"({"Theme": 1e400})", conversion("System.String", "Theme")},
        {R"({"QuickLaunchOrder": ["a", 1e400]})", conversion(string_list_type, "QuickLaunchOrder")},
        {R"({"NotifyIconBehaviors": [{"Behavior": 1e400}]})", conversion(behaviors_type, "NotifyIconBehaviors")},
        {R"({"MiddleMouseToClose": 1e400})", conversion("System.Nullable`1[System.Boolean]", "MiddleMouseToClose")},
        // Keys that are no settings are ignored, whatever they hold; the
        // numbers around the big one keep their own values.
        {R"({"Other": [1, 1e400, 2], "RowCount": 3, "TaskbarScale": 2.5})", "",
         [](auto& s) { s.row_count = 3; s.taskbar_scale = 2.5; }},
        // The largest double is a double.
        {R"({"TaskbarScale": 1.7976931348623157e308})", "The value 1.7976931348623157e+308 is out of range for TaskbarScale."},
    };
    expect_strict_reads(cases);

    // A number that is malformed as well stays a syntax error, at its place.
    for (const char* text : {R"({"TaskbarScale": 1e400.5})", R"({"TaskbarScale": 01e400})",
                             R"({"TaskbarScale": 1e400 "x"})", "{\"TaskbarScale\": 1e400,\n\"Theme\": x}"}) {
        const auto read = Settings::from_json_text(text);
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_EQ(read.error().message.find("out of range"), std::string::npos) << read.error().message;
    }
    // A syntax error after the big number is told where it is.
    const auto late = Settings::from_json_text("{\"TaskbarScale\": 1e400,\n\"Theme\": x}");
    const auto same_place = Settings::from_json_text("{\"TaskbarScale\": 1    ,\n\"Theme\": x}");
    ASSERT_FALSE(late.ok());
    ASSERT_FALSE(same_place.ok());
    EXPECT_EQ(late.error().message, same_place.error().message);
    EXPECT_TRUE(late.error().message.ends_with(" at line 2 column 10")) << late.error().message;
}

TEST(SettingsFromJsonText, OnlyOneByteOrderMarkMayLeadTheText) {
    EXPECT_TRUE(Settings::from_json_text("\xEF\xBB\xBF{}").ok());
    // Two or three marks are refused by both reads, as only the first is dropped.
    for (const char* text : {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{}"}) {
        EXPECT_FALSE(Settings::from_json_text(text).ok());
        EXPECT_FALSE(Settings::from_json_text_lenient(text).ok());
    }
    // The reader itself takes none: the callers drop the one a text may have.
    const auto read = parse_json_text("\xEF\xBB\xBF{}");
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.error().message.ends_with(" at line 1 column 1")) << read.error().message;
}

TEST(SettingsFromJsonTextLenient, BadSettingsAreSkippedAndListed) {
    // Each bad setting keeps its default and adds its message in file order, while the good ones
    // around it are still read.
    const auto read = Settings::from_json_text_lenient(
        R"({"RowCount": 25, "ShowClock": false, "Edge": 2.0, "Theme": "System", "PinnedNotifyIcons": null,
            "QuickLaunchOrder": [1], "TaskbarScale": 2})");
    ASSERT_TRUE(read.ok()) << read.error().message;
    Settings expected = Settings::defaults();
    expected.show_clock = false;
    expected.theme = "System";
    expected.taskbar_scale = 2;
    EXPECT_EQ(read->settings, expected);
    EXPECT_EQ(read->messages, (std::vector<std::string>{
                                  "The value 25 is out of range for RowCount.",
                                  conversion("Tallowin.Utilities.AppBarEdge", "Edge"),
                                  null_reference,
                                  conversion(string_list_type, "QuickLaunchOrder"),
                              }));
}

TEST(SettingsFromJsonTextLenient, ANumberBeyondTheDoubleRangeSkipsOnlyItsSetting) {
    // The out-of-range scale is skipped with one message; the settings before and after it, on
    // their own CRLF lines, are read.
    const auto read = Settings::from_json_text_lenient(
        "{\r\n  \"Theme\": \"Mine\",\r\n  \"TaskbarScale\": 1e400,\r\n  \"RowCount\": 3,\r\n"
        "  \"ShowClock\": false\r\n}");
    ASSERT_TRUE(read.ok()) << read.error().message;
    Settings expected = Settings::defaults();
    expected.theme = "Mine";
    expected.row_count = 3;
    expected.show_clock = false;
    EXPECT_EQ(read->settings, expected);
    EXPECT_EQ(read->messages, std::vector<std::string>{"The value Infinity is out of range for TaskbarScale."});
}

// A text beyond what Windows takes for its kind (a clock format of 40 MiB
// froze the bar and made every save as large) is refused: each text setting
// has its longest, counted in UTF-16 units as Windows counts.
TEST(SettingsFromJsonTextLenient, TextsLongerThanTheirSettingTakesAreRefused) {
    struct Case {
        SettingId id;
        std::size_t longest;
    };
    // Each text setting with its longest length in UTF-16 units; one unit more is refused.
    const Case cases[] = {
        {SettingId::Language, 250},       {SettingId::Theme, 250},           {SettingId::ClockFormat, 255},
        {SettingId::AMDesignator, 14},    {SettingId::PMDesignator, 14},     {SettingId::QuickLaunchPath, 32767},
        {SettingId::ClockTimeZone1, 127}, {SettingId::ClockTimeZone2, 127},  {SettingId::FolderToolbarPath, 32767},
    };
    // Counts the settings whose default value is a string, so a text setting added without a case
    // here fails this check.
    std::size_t texts = 0;
    for (std::size_t i = 0; i < setting_count; ++i)
        if (Settings::defaults().get_value(setting_id(i))->kind() == SettingValue::Kind::String) ++texts;
    EXPECT_EQ(texts, std::size(cases)) << "every text setting has its longest";

    for (const Case& c : cases) {
        const std::string key(setting_name(c.id));
        SCOPED_TRACE(key);
        // The text sits between two other settings so the lenient read can show that they are
        // still taken when it is refused.
        const auto file = [&](const std::string& text) {
            return "{\"ShowClock\": false, \"" + key + "\": \"" + text + "\", \"RowCount\": 2}";
        };
        const std::string longest(c.longest, 'x');
        const auto taken = Settings::from_json_text(file(longest));
        ASSERT_TRUE(taken.ok()) << taken.error().message;
        EXPECT_EQ(taken->get_value(c.id), SettingValue::from_string(longest));

        // The message names the key and the limit, never the text, so it stays short whatever the
        // file holds.
        const std::string message = "The text of " + key + " is longer than " + std::to_string(c.longest) + " characters.";
        const auto refused = Settings::from_json_text(file(longest + "x"));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message, message);
        const auto lenient = Settings::from_json_text_lenient(file(longest + "x"));
        ASSERT_TRUE(lenient.ok());
        Settings expected = Settings::defaults();
        expected.show_clock = false;
        expected.row_count = 2;
        EXPECT_EQ(lenient->settings, expected) << "the text keeps its default, the others are read";
        EXPECT_EQ(lenient->messages, std::vector<std::string>{message});

        // An edit takes no longer text either.
        SettingsEdit edit(Settings::defaults());
        // set_value is expected to return true for the overlong text yet record no change, while
        // the longest allowed text is recorded as one.
        EXPECT_TRUE(edit.set_value(c.id, SettingValue::from_string(longest + "x")));
        EXPECT_TRUE(edit.changes().empty());
        edit.set_value(c.id, SettingValue::from_string(longest));
        EXPECT_EQ(edit.changes(), std::vector<SettingId>{c.id});
    }

    // Units, not bytes or characters: 14 two-byte letters fit a designator,
    // 8 characters beyond U+FFFF (two units each) do not.
    std::string letters, faces;
    // "\xC3\xA9" is two bytes but one UTF-16 unit, so 14 of them make 28 bytes and 14 units,
    // exactly the designator limit. Eight four-byte characters make 16 units and are refused;
    // substr(4) drops one, leaving 14 units, which fit.
    for (int i = 0; i < 14; ++i) letters += "\xC3\xA9";
    for (int i = 0; i < 8; ++i) faces += "\xF0\x9F\x98\x80";
    EXPECT_TRUE(Settings::from_json_text("{\"AMDesignator\": \"" + letters + "\"}").ok());
    EXPECT_FALSE(Settings::from_json_text("{\"AMDesignator\": \"" + faces + "\"}").ok());
    EXPECT_TRUE(Settings::from_json_text("{\"AMDesignator\": \"" + faces.substr(4) + "\"}").ok());
    // The message never carries the text itself.
    const auto huge = Settings::from_json_text_lenient("{\"ClockFormat\": \"" + std::string(1000000, 'h') + "\"}");
    ASSERT_TRUE(huge.ok());
    EXPECT_EQ(huge->settings.clock_format, Settings::defaults().clock_format);
    EXPECT_EQ(huge->messages, std::vector<std::string>{"The text of ClockFormat is longer than 255 characters."});
}

TEST(SettingsFromJsonTextLenient, OnlyAnObjectIsRead) {
    // The lenient read also fails on text that is no object or is cut short; for null it gives a
    // conversion message, where the strict read gives the null-reference one.
    for (const char* text : {"null", "[]", "1", "{\"Theme\": \"x\""}) {
        const auto read = Settings::from_json_text_lenient(text);
        EXPECT_FALSE(read.ok()) << text;
    }
    EXPECT_EQ(Settings::from_json_text_lenient("null").error().message, conversion("Tallowin.Utilities.Settings", ""));
    const auto empty = Settings::from_json_text_lenient("\xEF\xBB\xBF{}");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->settings, Settings::defaults());
    EXPECT_TRUE(empty->messages.empty());
}

// Turns UTF-8 into UTF-16 bytes of the chosen order, with the matching mark unless bom is false;
// "{" in little-endian becomes 7B 00. Each wchar_t is taken as one 16-bit unit, as on Windows.
std::string utf16(std::string_view utf8, bool little_endian, bool bom = true) {
    std::string out;
    if (bom) out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (const wchar_t unit : tlx::to_wide(utf8)) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        out += little_endian ? low : high;
        out += little_endian ? high : low;
    }
    return out;
}

TEST(DecodeFileText, ByteOrderMarksChooseTheEncoding) {
    // Lone surrogates and malformed UTF-8 become U+FFFD and an odd last UTF-16 byte is dropped.
    // Lengths are given for texts with NULs, and literals are split after a \x escape because a
    // following A or b would otherwise be read as another hex digit of it.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"{}", "{}"},
        {"\xEF\xBB\xBF{}", "{}"},
        {utf16("{}", true), "{}"},
        {utf16("{}", false), "{}"},
        {utf16("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true), "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {utf16("caf\xC3\xA9 \xF0\x9F\x98\x80", false), "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {std::string("\xFF\xFE" "A\0B", 5), "A"},                                  // an odd last byte is dropped
        {std::string("\xFF\xFE\x00\xD8" "A\0", 6), "\xEF\xBF\xBD" "A"},            // high surrogate, no low one
        {std::string("\xFE\xFF\xDC\x00\x00" "B", 6), "\xEF\xBF\xBD" "B"},          // lone low surrogate
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},                                       // malformed UTF-8
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                                         // U+FFFD itself stays
        {std::string("\xFF\xFE", 2), ""},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(decode_file_text(bytes), text);
}

// The same settings written as UTF-8 with a mark and as UTF-16 in both orders must decode to text
// that reads equal to the plain UTF-8.
TEST(DecodeFileText, EveryEncodingReadsTheSameSettings) {
    const std::string text = "{\"Theme\": \"\xC3\x9Cn\xC3\xAF \xF0\x9F\x98\x80\", \"RowCount\": 3}";
    const auto reference = Settings::from_json_text(text);
    ASSERT_TRUE(reference.ok()) << reference.error().message;
    EXPECT_EQ(reference->theme, "\xC3\x9Cn\xC3\xAF \xF0\x9F\x98\x80");
    for (const std::string& bytes : {"\xEF\xBB\xBF" + text, utf16(text, true), utf16(text, false)}) {
        const auto read = Settings::from_json_text(decode_file_text(bytes));
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(*read, *reference);
    }
}

TEST(CompanionPath, ReplacesTheExtension) {
    // Only the extension of the last path part is replaced: ".json" becomes ".json.bak", a name
    // without one gets the new extension appended, a dot in a folder name such as data.d counts
    // for nothing, and forward slashes also separate folders.
    EXPECT_EQ(companion_path("C:\\data\\settings.json", "json.bak"), "C:\\data\\settings.json.bak");
    EXPECT_EQ(companion_path("settings.json", "json.tmp"), "settings.json.tmp");
    EXPECT_EQ(companion_path("C:\\data.d\\settings", "json.tmp"), "C:\\data.d\\settings.json.tmp");
    EXPECT_EQ(companion_path("C:/x.y/settings.txt", "json.unreadable"), "C:/x.y/settings.json.unreadable");
}

}  // namespace
