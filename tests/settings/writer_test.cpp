// The text of the settings file: layout, escaping and numbers.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "settings/json_writer.h"
#include "settings/record.h"
#include "windows_versions.h"

namespace {

using namespace zq_settings;
using namespace settings_test;

// LF line ends to CR LF.
std::string crlf(std::string_view text) {
    // Copies each character and puts a CR before every LF, so "a\nb" becomes "a\r\nb"; a CR
    // already in the text is kept as it is.
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The expected Windows 10 defaults file: keys in a fixed order, two-space indentation, object
// arrays one member per line, empty arrays as [], a whole TaskbarScale with no decimal point, and
// CR LF line ends with none after the closing brace.
const std::string default_file_windows_10 = crlf(R"({
  "Language": "System",
  "Theme": "Windows 95-98",
  "ShowInputLanguage": false,
  "ShowClock": true,
  "OverrideClockFormat": false,
  "ClockFormat": "ddd MMM d  h:mm:ss tt",
  "OverrideAMPMDesignators": false,
  "AMDesignator": "a.m.",
  "PMDesignator": "p.m.",
  "ShowDesktopButton": false,
  "PeekAtDesktop": false,
  "ShowMultiMon": false,
  "ShowQuickLaunch": true,
  "QuickLaunchPath": "%appdata%\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar",
  "CollapseNotifyIcons": false,
  "InvertNotifyIcons": [
    "7820ae78-23e3-4229-82c1-e41cb67d5b9c",
    "7820ae81-23e3-4229-82c1-e41cb67d5b9c",
    "7820ae82-23e3-4229-82c1-e41cb67d5b9c",
    "7820ae77-23e3-4229-82c1-e41cb67d5b9c",
    "7820ae83-23e3-4229-82c1-e41cb67d5b9c",
    "7820ae74-23e3-4229-82c1-e41cb67d5b9c",
    "7820ae75-23e3-4229-82c1-e41cb67d5b9c",
    "7820ae73-23e3-4229-82c1-e41cb67d5b9c"
  ],
  "NotifyIconBehaviors": [
    {
      "Identifier": "7820ae76-23e3-4229-82c1-e41cb67d5b9c",
      "Behavior": 2
    },
    {
      "Identifier": "7820ae75-23e3-4229-82c1-e41cb67d5b9c",
      "Behavior": 2
    },
    {
      "Identifier": "7820ae74-23e3-4229-82c1-e41cb67d5b9c",
      "Behavior": 2
    },
    {
      "Identifier": "7820ae73-23e3-4229-82c1-e41cb67d5b9c",
      "Behavior": 2
    }
  ],
  "NotifyIconOrder": [],
  "AllowFontSmoothing": false,
  "AllowFontSmoothingMenu": true,
  "UseSoftwareRendering": true,
  "Edge": 3,
  "RowCount": 1,
  "RowLimit": 5,
  "TaskbarWidth": 1,
  "TaskbarWidthLimit": 7,
  "QuickLaunchOrder": [],
  "ShowTaskThumbnails": false,
  "MultiMonMode": 0,
  "TaskbarScale": 1,
  "DebugLogging": false,
  "AutoHide": false,
  "LockTaskbar": false,
  "InvertIconsMode": 0,
  "ShowTaskBadges": true,
  "TaskMiddleClickAction": 1,
  "TaskWheelAction": 0,
  "ClockClickAction": 3,
  "CheckForUpdates": true,
  "ShowExitMenuItem": true,
  "ShowEndTaskButton": false,
  "ShowStartButtonMultiMon": false,
  "AutoHideTransparent": false,
  "SlideTaskbarButtons": false,
  "ShowClockSeconds": false,
  "WinNumHotkeysAction": 0,
  "AllowBlurBehind": true,
  "AllowAlternateMaximizedAppearance": true,
  "TaskButtonGrouping": 0,
  "ShowTaskIconsOnly": false,
  "SaveCrashReports": true,
  "IconOnlyPrograms": [],
  "EnableVirtualDesktops": false,
  "VirtualDesktopCount": 4,
  "RememberDesktopLayout": true,
  "DesktopRules": [],
  "SearchWindowsHotkey": 0,
  "PropertiesLastTab": 0,
  "ClockTimeZone1": "",
  "ClockTimeZone2": "",
  "FolderToolbarPath": "",
  "PinnedNotifyIcons": []
})");

// Only the first match is replaced. A missing match fails the test through EXPECT_NE and returns
// the text unchanged, so the comparison after it still runs and shows the difference.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(SettingsToJson, DefaultRecordIsWrittenByteForByte) {
    EXPECT_EQ(Settings::defaults(windows_10).to_json(windows_10), default_file_windows_10);

    // The Windows 7 defaults differ from the Windows 10 file in exactly two values:
    // InvertIconsMode is 2 instead of 0 and ClockClickAction is 0 instead of 3.
    std::string windows_7_file = replaced(default_file_windows_10, "\"InvertIconsMode\": 0,", "\"InvertIconsMode\": 2,");
    windows_7_file = replaced(windows_7_file, "\"ClockClickAction\": 3,", "\"ClockClickAction\": 0,");
    EXPECT_EQ(Settings::defaults(windows_7).to_json(windows_7), windows_7_file);
}

TEST(SettingsToJson, CalendarsOfWindows10AreWrittenAsNothingBeforeIt) {
    Settings s = Settings::defaults(windows_10);
    // ModernCalendar is written as 2 for Windows 10 but as 0 for Windows 7. The record itself
    // keeps its choice, as the last check shows.
    s.clock_click_action = ClockClickOption::ModernCalendar;
    EXPECT_NE(s.to_json(windows_7).find("\"ClockClickAction\": 0,"), std::string::npos);
    EXPECT_NE(s.to_json(windows_10).find("\"ClockClickAction\": 2,"), std::string::npos);
    EXPECT_EQ(s.clock_click_action, ClockClickOption::ModernCalendar);
}

TEST(SettingsToJson, BehaviourEntriesWithoutAndWithEmptyIdentifier) {
    Settings s = Settings::defaults(windows_10);
    // An entry with no identifier is written without the Identifier key, while an empty string is
    // written as "Identifier": "". The expected text ends at the bracket and comma, so no extra
    // entries may follow.
    s.notify_icon_behaviors = {{std::nullopt, 9}, {"", -1}};
    s.row_count = 20;
    const std::string expected = crlf(R"(  "NotifyIconBehaviors": [
    {
      "Behavior": 9
    },
    {
      "Identifier": "",
      "Behavior": -1
    }
  ],
)");
    const std::string text = s.to_json(windows_10);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_NE(text.find("\"RowCount\": 20,"), std::string::npos);
}

TEST(SettingsToJson, LegacyKeysAndTheFlagAreNeverWritten) {
    Settings s = Settings::defaults(windows_10);
    // save_at_once is not written to the file, so setting it leaves the output equal to the
    // default file.
    s.save_at_once = true;
    EXPECT_EQ(s.to_json(windows_10), default_file_windows_10);
}

TEST(JsonWriterQuote, EscapesEverythingOutsidePlainAscii) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text 123 /:", R"("plain text 123 /:")"},
        {"\"&<>'+`", R"("\u0022\u0026\u003C\u003E\u0027\u002B\u0060")"},
        {"\b\t\n\f\r\\", R"("\b\t\n\f\r\\")"},
        {std::string("\x01\x1F\x7F", 3), R"("\u0001\u001F\u007F")"},
        {std::string("nul\0end", 7), R"("nul\u0000end")"},
        {"caf\xC3\xA9", R"("caf\u00E9")"},
        {"\xE2\x82\xAC", R"("\u20AC")"},
        {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
        {"", R"("")"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(json_writer::quote(text), expected) << expected;
}

TEST(JsonWriterNumbers, ShortestDigitsInTheFilesForm) {
    // Numbers use the shortest digits that read back to the same double, so 0.1 + 0.2 keeps 17
    // digits. Fixed form holds down to 0.00001 and up to 15 integer digits. Past that the form is
    // mantissa, uppercase E, sign and at least two exponent digits, so 1e-6 gives 1E-06. Negative
    // zero keeps its sign.
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5"},
        {1.0, "1"},
        {1.25, "1.25"},
        {4.0, "4"},
        {0.0, "0"},
        {-0.0, "-0"},
        {100.0, "100"},
        {-1.5, "-1.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.00001, "0.00001"},
        {0.000123, "0.000123"},
        {1e-6, "1E-06"},
        {1.5e-7, "1.5E-07"},
        {123456789012345.0, "123456789012345"},
        {12345678901234.5, "12345678901234.5"},
        {1e15, "1E+15"},
        {2.5e20, "2.5E+20"},
        {1e100, "1E+100"},
        {5e-324, "5E-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(json_writer::format_number(value), expected) << expected;
}

TEST(JsonWriterNumbers, TaskbarScaleInTheFile) {
    // Each value is matched together with the comma and CR LF after it, so "1" cannot match as the
    // start of "1.25".
    for (const auto& [scale, text] : {std::pair{0.5, "0.5"}, {1.0, "1"}, {1.25, "1.25"}, {4.0, "4"}}) {
        Settings s = Settings::defaults(windows_10);
        s.taskbar_scale = scale;
        EXPECT_NE(s.to_json(windows_10).find(std::string("\"TaskbarScale\": ") + text + ",\r\n"), std::string::npos)
            << text;
    }
}

TEST(SettingsToJson, EveryRecordReadsBackUnchanged) {
    Settings s = Settings::defaults(windows_10);
    s.language = "de-DE";
    // Non-ASCII and quoting characters, a tab, a CR LF, a trailing backslash and a scale needing
    // 17 digits run the escaping and number paths through a whole record.
    s.theme = "Caf\xC3\xA9 \"&<>\" \xF0\x9F\x98\x80";
    s.clock_format = "tab\there\r\nnew line\\";
    s.show_clock = false;
    s.invert_notify_icons = {};
    s.notify_icon_behaviors = {{"id", 0}, {std::nullopt, -7}, {"", 3}};
    s.notify_icon_order = {"one", "", "three"};
    s.edge = AppBarEdge::Left;
    s.row_count = 20;
    s.taskbar_scale = 0.1 + 0.2 + 1.0;
    s.clock_click_action = ClockClickOption::Calendar;
    s.desktop_rules = {"notepad.exe=2"};
    s.properties_last_tab = 9;
    s.folder_toolbar_path = "C:\\Users\\Ann\\Desktop";
    const std::string text = s.to_json(windows_10);
    // A byte above 126 would mean raw UTF-8 or DEL got past quote unescaped.
    for (const unsigned char c : text) EXPECT_LE(c, 126u) << "the file is pure ASCII";
    const auto read = Settings::from_json_text(text);
    ASSERT_TRUE(read.ok()) << read.error().message;
    // Reading the text must give back an equal record, and writing that record again must give the
    // same bytes.
    EXPECT_EQ(*read, s);
    EXPECT_EQ(read->to_json(windows_10), text);
}

}  // namespace
