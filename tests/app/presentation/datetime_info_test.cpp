// The format record, its separators and calendar, and the local time.

#include "app/presentation/datetime_info.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app/presentation/datetime_format.h"
#include "format_records.h"

namespace {

using datetime::DateTime;
using datetime::DateTimeFormat;

// Each case gives a pattern, its field letters and the text expected between the first two fields.
// For example, "yyyy. MM. dd." gives ". " because all of the text between the y run and the M run
// is kept. "yyyyMMdd" gives "" because the fields touch, and "d-" gives "" because no second field
// follows.
TEST(DateTimeSeparator, FromTheFirstTwoFieldsOfAPattern) {
    struct Case {
        std::string pattern;
        std::string letters;
        std::string expected;
    };
    // Single quotes are dropped but the text inside them stays, so "dd'.'MM" gives ".". A quote
    // that never closes leaves no separator at all.
    const Case cases[] = {
        {"M/d/yyyy", "dMy", "/"},
        {"dd.MM.yyyy", "dMy", "."},
        {"yyyy. MM. dd.", "dMy", ". "},
        {"HH:mm:ss", "hHms", ":"},
        {"tt h:mm:ss", "hHms", ":"},
        {"dd'.'MM", "dMy", "."},
        {"yyyyMMdd", "dMy", ""},
        {"yyyy", "dMy", ""},
        {"", "dMy", ""},
        {"'d'-d/M", "dMy", "/"},        // quoted letters are not fields
        {"\\d-d/M", "dMy", "/"},        // nor escaped ones
        {"d\\-M", "dMy", "\\-"},        // the backslash stays in the separator
        {"d' de 'M", "dMy", " de "},
        {"d'unterminated M", "dMy", ""},
        {"H\"x\"m", "hHms", "\"x\""},   // double quotes mean nothing here
        {"d-", "dMy", ""},
    };
    // The pattern goes into the failure message so that a failing row can be told apart from the
    // others.
    for (const auto& c : cases)
        EXPECT_EQ(datetime::extract_separator(c.pattern, c.letters), c.expected) << c.pattern;
}

// Surrounding whitespace and one leading plus are accepted. Empty text, a minus, trailing letters,
// a doubled sign or a value past 4294967295 all fall back to type 1.
TEST(DateTimeCalendar, TypeTextsAndTheGregorianKinds) {
    const std::pair<std::string, std::uint32_t> texts[] = {
        {"1", 1}, {"7", 7}, {" 7 ", 7}, {"+7", 7}, {"\t23\r\n", 23}, {"", 1}, {"abc", 1},
        {"-7", 1}, {"7x", 1}, {"4294967295", 4294967295u}, {"4294967296", 1}, {"++7", 1},
    };
    for (const auto& [text, id] : texts) EXPECT_EQ(datetime::parse_calendar_type(text), id) << text;

    // The sweep over ids 0 to 29 pins the Gregorian set to exactly 0 to 2 and 9 to 12, so types 6
    // and 7 fall outside it.
    for (std::uint32_t id = 0; id < 30; ++id) {
        const bool gregorian = id <= 2 || (id >= 9 && id <= 12);
        EXPECT_EQ(datetime::is_gregorian_calendar(id), gregorian) << id;
    }
}

// The offset is the negated bias, and only state 2 also takes in the fourth argument: -(-60 + -60)
// = 120.
TEST(DateTimeNow, OffsetFollowsTheDaylightState) {
    // UTC+01:00 (bias -60) with one hour of daylight saving.
    EXPECT_EQ(datetime::utc_offset_minutes(2, -60, 0, -60), 120);
    // States 1 and 0 both ignore the daylight value and give -(-60) = 60.
    EXPECT_EQ(datetime::utc_offset_minutes(1, -60, 0, -60), 60);
    EXPECT_EQ(datetime::utc_offset_minutes(0, -60, 0, -60), 60);
    // With bias 300, state 2 gives -(300 - 60) = -240, while state 1 gives -300.
    EXPECT_EQ(datetime::utc_offset_minutes(2, 300, 0, -60), -240);
    EXPECT_EQ(datetime::utc_offset_minutes(1, 300, 0, -60), -300);
    // An unknown state with zero biases gives 0.
    EXPECT_EQ(datetime::utc_offset_minutes(0xFFFFFFFF, 0, 0, 0), 0);
}

// Returns 0 for Sunday. January and February count as months of the previous year so that the leap
// day comes last. Tracing 2024-03-05: 2024 + 506 - 20 + 5 + offsets[2] (2) + 5 = 2522, and 2522 %
// 7 = 2, which is Tuesday.
int weekday_of(int year, int month, int day) {
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

TEST(DateTimeNow, FieldsOfTheLocalTime) {
    // The moment comes from the running clock, so only ranges and consistency between the fields
    // can be checked.
    const DateTime now = DateTime::now();
    EXPECT_GE(now.year, 2020);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
    EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
    // A second value of 60 is allowed.
    EXPECT_TRUE(now.second >= 0 && now.second <= 60);
    EXPECT_TRUE(now.fraction >= 0 && now.fraction <= 9'990'000);
    // The fraction moves in whole steps of 10'000, so 999 steps give the upper bound of 9'990'000.
    EXPECT_EQ(now.fraction % 10'000, 0);
    // The stored weekday must agree with the date's own fields, with Sunday counted as 0.
    EXPECT_EQ(now.day_of_week, weekday_of(now.year, now.month, now.day));
    EXPECT_TRUE(now.utc_offset_minutes >= -14 * 60 && now.utc_offset_minutes <= 14 * 60);
}

// The record of a locale nothing is known of: empty texts and names, the
// default separators, the Gregorian calendar and its era.
DateTimeFormat unknown_locale_record(const std::string& name) {
    // These are the values that a build with every field empty is expected to produce; only the
    // name passed in varies.
    DateTimeFormat info;
    info.date_separator = "/";
    info.time_separator = ":";
    info.locale_name = name;
    info.era_name = "A.D.";
    info.calendar_type = 1;
    return info;
}

// A locale reader over a table; counts its calls.
struct FakeLocale {
    // Maps a field id to its text; a read of an id that is absent returns an empty string.
    std::map<std::uint32_t, std::string> fields;
    int field_reads = 0;
    int era_reads = 0;
    // An empty optional makes the era read fail, which leaves the era name empty.
    std::optional<std::string> era;

    // The locale name is fixed as "xx-XX", and each lambda counts its calls so tests can check how
    // many reads a build makes.
    DateTimeFormat build() {
        return datetime::build_date_time_format(
            "xx-XX",
            [this](std::uint32_t field) {
                ++field_reads;
                const auto found = fields.find(field);
                return found == fields.end() ? std::string() : found->second;
            },
            [this] {
                ++era_reads;
                return era;
            });
    }
};

// Every id below 0x2000 reads as "f" plus its number, so each result names the field it came from.
// The ids flagged with 0x10000000 read as "g" and feed the genitive month names.
TEST(DateTimeFormatRecord, BuiltFromSeventyOneLocaleFields) {
    FakeLocale locale;
    for (std::uint32_t field = 0; field < 0x2000; ++field)
        locale.fields[field] = "f" + std::to_string(field);
    for (std::uint32_t i = 0; i < 12; ++i) {
        locale.fields[(0x38 + i) | 0x10000000] = "g" + std::to_string(0x38 + i);
        locale.fields[(0x44 + i) | 0x10000000] = "g" + std::to_string(0x44 + i);
    }
    // Three fields are replaced: the short date pattern, the time pattern that yields the
    // separator, and calendar type "1".
    locale.fields[0x1F] = "dd.MM.yyyy";
    locale.fields[0x1003] = "HH'h'mm";
    locale.fields[0x1009] = "1";
    const DateTimeFormat info = locale.build();
    EXPECT_EQ(locale.field_reads, 71);
    // Calendar 1 never calls the era reader and keeps "A.D.".
    EXPECT_EQ(locale.era_reads, 0);
    EXPECT_EQ(info.era_name, "A.D.");
    EXPECT_EQ(info.calendar_type, 1u);
    EXPECT_EQ(info.locale_name, "xx-XX");
    EXPECT_EQ(info.short_date_pattern, "dd.MM.yyyy");
    EXPECT_EQ(info.date_separator, ".");
    // The quoted h counts as separator text, so the time separator is "h".
    EXPECT_EQ(info.time_separator, "h");
    EXPECT_EQ(info.long_date_pattern, "f32");
    EXPECT_EQ(info.short_time_pattern, "f121");
    EXPECT_EQ(info.month_day_pattern, "f120");
    EXPECT_EQ(info.year_month_pattern, "f4102");
    EXPECT_EQ(info.am_designator, "f40");
    EXPECT_EQ(info.pm_designator, "f41");
    // Sunday is the seventh day name of the locale data.
    const std::array<std::string, 7> days{"f48", "f42", "f43", "f44", "f45", "f46", "f47"};
    // As with the full names, the seventh of the abbreviated names (f55) is placed first.
    const std::array<std::string, 7> short_days{"f55", "f49", "f50", "f51", "f52", "f53", "f54"};
    EXPECT_EQ(info.day_names, days);
    EXPECT_EQ(info.abbreviated_day_names, short_days);
    // The full month names come from f56 to f67 and the abbreviated ones from f68 to f79. The
    // genitive names use the same numbers read from the flagged ids.
    EXPECT_EQ(info.month_names[0], "f56");
    EXPECT_EQ(info.month_names[11], "f67");
    EXPECT_EQ(info.month_genitive_names[0], "g56");
    EXPECT_EQ(info.month_genitive_names[11], "g67");
    EXPECT_EQ(info.abbreviated_month_names[0], "f68");
    EXPECT_EQ(info.abbreviated_month_names[11], "f79");
    EXPECT_EQ(info.abbreviated_month_genitive_names[0], "g68");
    EXPECT_EQ(info.abbreviated_month_genitive_names[11], "g79");
}

TEST(DateTimeFormatRecord, DefaultsCalendarAndEra) {
    FakeLocale empty;
    const DateTimeFormat unknown = empty.build();
    EXPECT_EQ(unknown, unknown_locale_record("xx-XX"));
    // Empty patterns format to nothing; the blank of a composite remains.
    EXPECT_EQ(datetime::format(tests::sample_moment(), "t", unknown), "");
    // The "G" format joins two empty patterns, so only the blank between them is left.
    EXPECT_EQ(datetime::format(tests::sample_moment(), "G", unknown), " ");

    FakeLocale one_field;
    // "yyyy" has a single field and "HHmmss" has nothing between its fields, so both separators
    // keep their defaults. The text "not a number" parses to calendar 1.
    one_field.fields[0x1F] = "yyyy";
    one_field.fields[0x1003] = "HHmmss";
    one_field.fields[0x1009] = "not a number";
    const DateTimeFormat separators = one_field.build();
    EXPECT_EQ(separators.date_separator, "/");
    EXPECT_EQ(separators.time_separator, ":");
    EXPECT_EQ(separators.calendar_type, 1u);

    FakeLocale thai;
    // " 7" parses to 7, which is outside the Gregorian set, so the era reader is called exactly
    // once.
    thai.fields[0x1009] = " 7";
    thai.era = "BE";
    const DateTimeFormat with_era = thai.build();
    EXPECT_EQ(with_era.calendar_type, 7u);
    EXPECT_EQ(with_era.era_name, "BE");
    EXPECT_EQ(thai.era_reads, 1);

    FakeLocale failing;
    // Type 6 is also outside the Gregorian set; the era read fails and leaves the era name empty.
    failing.fields[0x1009] = "6";
    EXPECT_EQ(failing.build().era_name, "");
    EXPECT_EQ(failing.era_reads, 1);
}

// The records Windows delivers. en-US is the same under Wine and Windows;
// the other texts are Wine's.
TEST(DateTimeFormatRecord, FromTheSystemsLocales) {
    const DateTimeFormat english = DateTimeFormat::from_locale("en-US");
    EXPECT_EQ(english, tests::en_us_record());
    EXPECT_EQ(datetime::format(tests::sample_moment(), "ddd MMM d  h:mm:ss tt", english), "Tue Mar 5  2:07:09 PM");

    const DateTimeFormat german = DateTimeFormat::from_locale("de-DE");
    EXPECT_EQ(german.date_separator, ".");
    EXPECT_EQ(german.time_separator, ":");

    // Russian has genitive month names.
    const DateTimeFormat russian = DateTimeFormat::from_locale("ru-RU");
    // In "d MMMM" the month follows a day, so the genitive form of month index 2 is used.
    EXPECT_NE(russian.month_genitive_names[0], russian.month_names[0]);
    EXPECT_EQ(datetime::format(tests::sample_moment(), "d MMMM", russian),
              "5 " + russian.month_genitive_names[2]);

    // An unknown locale name gives the defaults but keeps the name it was asked for.
    EXPECT_EQ(DateTimeFormat::from_locale("xx-YY"), unknown_locale_record("xx-YY"));
}

// Thai uses the Buddhist calendar (7): its era comes from Windows (Wine
// gives a Gregorian era text there), and the date part of "d" is Windows'
// own text, while custom patterns move the year themselves.
TEST(DateTimeFormatRecord, ThaiCalendarFromTheSystem) {
    const DateTimeFormat thai = DateTimeFormat::from_locale("th-TH");
    EXPECT_EQ(thai.calendar_type, 7u);
    EXPECT_FALSE(thai.era_name.empty());
    EXPECT_NE(thai.era_name, "A.D.");
    const DateTime date = tests::sample_moment();
    // For the Thai calendar, the standard "d" format hands its date part to system_date_text.
    EXPECT_EQ(datetime::format(date, "d", thai), datetime::system_date_text(date, thai.short_date_pattern, "th-TH"));
    // A custom pattern moves the year itself, showing the sample's 2024 as 2567.
    EXPECT_EQ(datetime::format(date, "yyyy", thai), "2567");
}

TEST(DateTimeSystemDate, FormatsTheDatePartOnly) {
    const DateTime date = tests::sample_moment();
    // The sample moment is day 5 of month 3 in 2024.
    EXPECT_EQ(datetime::system_date_text(date, "d/M/yyyy", "en-US"), "5/3/2024");
    EXPECT_EQ(datetime::system_date_text(date, "dddd', 'MMMM d", "en-US"), "Tuesday, March 5");
    // An empty pattern gives empty text rather than no result.
    EXPECT_EQ(datetime::system_date_text(date, "", "en-US"), "");
    DateTime bad = date;
    bad.month = 13;
    // A month outside 1 to 12 gives no text at all.
    EXPECT_EQ(datetime::system_date_text(bad, "d/M/yyyy", "en-US"), std::nullopt);
    bad = date;
    bad.year = -1;
    EXPECT_EQ(datetime::system_date_text(bad, "d/M/yyyy", "en-US"), std::nullopt);
    bad.year = 65536 + 2024;  // would wrap to 2024 in a 16-bit field
    EXPECT_EQ(datetime::system_date_text(bad, "d/M/yyyy", "en-US"), std::nullopt);
    // A text that does not fit 256 units with its NUL. (Wine's GetDateFormatEx
    // faults on patterns of about 300 characters, so the pattern stays short.)
    EXPECT_EQ(datetime::system_date_text(date, std::string(255, 'x'), "en-US"), std::string(255, 'x'));
    // 255 characters plus the NUL fit within 256 units; 256 characters do not, so there is no
    // result.
    EXPECT_EQ(datetime::system_date_text(date, std::string(256, 'x'), "en-US"), std::nullopt);
}

}  // namespace
