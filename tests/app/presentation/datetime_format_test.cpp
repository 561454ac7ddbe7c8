// Standard formats and custom patterns, with records written out by hand.

#include "app/presentation/datetime_format.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format_records.h"

namespace {

using datetime::DateTime;
using datetime::DateTimeFormat;
using tests::en_us_record;
using tests::sample_moment;

// One row of a table: a format or pattern and the exact text it must give for the sample moment,
// which the assertions show to be 5 March 2024, 14:07:09.1234567, a Tuesday, at UTC+01:00.
struct Case {
    std::string format;
    std::string expected;
};

// The fourth argument, true, lets the record's calendar move the year; the calendar tests pass
// false and get the Gregorian 2024 with "A.D." instead.
std::string custom(const DateTime& date, const std::string& pattern, const DateTimeFormat& info = en_us_record()) {
    return datetime::format_custom(date, pattern, info, true);
}

// A single letter with a standard meaning expands to the record's pattern, and an empty format
// behaves as "G". For "h", the 12-hour clock turns hour 14 into "2". A lone "%", "\\" or "'" has
// nothing after it to act on, so it writes nothing.
TEST(DateTimeFormatStandard, EveryOneLetterFormatOfTheEnUsRecord) {
    const Case cases[] = {
        {"t", "2:07 PM"},
        {"T", "2:07:09 PM"},
        {"d", "3/5/2024"},
        {"D", "Tuesday, March 5, 2024"},
        {"f", "Tuesday, March 5, 2024 2:07 PM"},
        {"F", "Tuesday, March 5, 2024 2:07:09 PM"},
        {"g", "3/5/2024 2:07 PM"},
        {"G", "3/5/2024 2:07:09 PM"},
        {"", "3/5/2024 2:07:09 PM"},
        {"M", "March 5"},
        {"m", "March 5"},
        {"Y", "March 2024"},
        {"y", "March 2024"},
        {"s", "2024-03-05T14:07:09"},
        {"u", "2024-03-05 14:07:09Z"},
        {"o", "2024-03-05T14:07:09.1234567+01:00"},
        {"O", "2024-03-05T14:07:09.1234567+01:00"},
        {"r", "Tue, 05 Mar 2024 14:07:09 GMT"},
        {"R", "Tue, 05 Mar 2024 14:07:09 GMT"},
        // Any other single character is a custom pattern of itself.
        {"h", "2"},
        {"H", "14"},
        {"z", "+1"},
        {"K", "+01:00"},
        {"x", "x"},
        {"%", ""},
        {"\\", ""},
        {"'", ""},
        {"/", "/"},
        {"\xC3\xA9", "\xC3\xA9"},
        // Two or more characters are a custom pattern.
        {"ddd MMM d  h:mm:ss tt", "Tue Mar 5  2:07:09 PM"},
        {"dddd", "Tuesday"},
        {"tt", "PM"},
    };
    for (const auto& c : cases) EXPECT_EQ(datetime::format(sample_moment(), c.format, en_us_record()), c.expected) << c.format;
}

// The fixed formats use the invariant shapes whatever the record holds. The offset of -90 minutes
// shows only in "o", as -01:30, and "r" writes 14:07:09 GMT without shifting the time by that
// offset.
TEST(DateTimeFormatStandard, FixedFormatsIgnoreTheRecordAndLabelWithoutConverting) {
    DateTimeFormat odd = en_us_record();
    odd.date_separator = ".";
    odd.time_separator = "h";
    odd.era_name = "BE";
    odd.calendar_type = 7;  // the Thai year is not used by the fixed formats
    DateTime date = sample_moment();
    date.utc_offset_minutes = -90;
    EXPECT_EQ(datetime::format(date, "s", odd), "2024-03-05T14:07:09");
    EXPECT_EQ(datetime::format(date, "u", odd), "2024-03-05 14:07:09Z");
    EXPECT_EQ(datetime::format(date, "o", odd), "2024-03-05T14:07:09.1234567-01:30");
    EXPECT_EQ(datetime::format(date, "r", odd), "Tue, 05 Mar 2024 14:07:09 GMT");

    // "R" pads the year to four digits and names days and months by modulo.
    DateTime early{987, 13, 1, 0, 0, 0, 0, -1, 0};
    // Worked through: month 13 gives (13 - 1) mod 12 = 0, January, and day_of_week -1 wraps to 6,
    // Saturday, with 0 being Sunday. Year 987 is padded to 0987.
    EXPECT_EQ(datetime::format(early, "R", odd), "Sat, 01 Jan 0987 00:00:00 GMT");
}

// The fraction is in ten-millionths, so 1234567 is seven digits. An "f" run keeps that many
// leading digits. An "F" run also drops trailing zeros, so 1'200'000 gives "120" under fff and
// "12" under FFF.
TEST(DateTimeFormatCustom, NumbersAndTheirWidths) {
    struct NumberCase {
        DateTime date;
        std::string pattern;
        std::string expected;
    };
    const DateTime base = sample_moment();
    // Each helper copies the sample moment and changes only the named fields, so every row differs
    // from the base in a single value.
    auto at = [&](int hour, int minute) {
        DateTime d = base;
        d.hour = hour;
        d.minute = minute;
        return d;
    };
    auto in_year = [&](int year) {
        DateTime d = base;
        d.year = year;
        return d;
    };
    auto with_fraction = [&](int fraction) {
        DateTime d = base;
        d.fraction = fraction;
        return d;
    };
    // The year rules: "y" and "yy" take the year modulo 100 and keep the sign, so 2005 gives 5 and
    // 05, and -2005 gives -5. Three or more letters pad the whole year to the run's length, so
    // 2024 under yyyyy is 02024.
    const NumberCase cases[] = {
        {base, "fff", "123"},
        {base, "f", "1"},
        {base, "FFFFFFF", "1234567"},
        {base, "ffffffffff", "1234567"},  // at most seven digits
        {with_fraction(1'200'000), "FFF", "12"},
        {with_fraction(1'200'000), "fff", "120"},
        {with_fraction(0), "FFF", ""},
        {with_fraction(0), "fff", "000"},
        {with_fraction(5), "FFFFFFF", "0000005"},
        // A point right before an "F" run that writes nothing goes with it.
        {with_fraction(0), "ss.FFF", "09"},
        {with_fraction(0), "ss.FFFFFFF", "09"},
        {with_fraction(0), "ss'.'F", "09"},
        {with_fraction(0), "ss.FFF tt", "09 PM"},
        {with_fraction(1'200'000), "ss.FFF", "09.12"},
        {with_fraction(0), "ss.fff", "09.000"},
        {with_fraction(0), "ss,FFF", "09,"},
        {with_fraction(0), "ss. FFF", "09. "},
        {at(0, 30), "hh", "12"},
        {at(0, 30), "h", "12"},
        {at(12, 0), "h tt", "12 PM"},
        {at(9, 0), "h", "9"},
        {at(9, 0), "HH", "09"},
        {at(9, 0), "H", "9"},
        {at(9, 5), "m", "5"},
        {at(9, 5), "mm", "05"},
        {at(9, 5), "mmm", "05"},
        {base, "s", "9"},
        {base, "ss", "09"},
        {base, "d", "5"},
        {base, "dd", "05"},
        {base, "M", "3"},
        {base, "MM", "03"},
        {in_year(2005), "yy", "05"},
        {in_year(2005), "y", "5"},
        {base, "yyyyy", "02024"},
        {base, "yyy", "2024"},
        {base, "yyyy", "2024"},
        {in_year(-2005), "y", "-5"},
        {in_year(-2005), "yy", "-5"},
        {in_year(-2005), "yyy", "-2005"},
        {in_year(-5), "yyyyy", "-0005"},  // the minus sign counts in the width
        {in_year(7), "yyyy", "0007"},
    };
    // Every row is formatted with the en-US record through the custom helper.
    for (const auto& c : cases) EXPECT_EQ(custom(c.date, c.pattern), c.expected) << c.pattern;
}

// The record's separators replace "/" and ":", so "M/d H:mm" becomes "3-5 14.07". A run of three
// "t" behaves like "tt", and "g" gives the record's era, "A.D.".
TEST(DateTimeFormatCustom, DesignatorsOffsetsEraAndSeparators) {
    DateTimeFormat info = en_us_record();
    info.pm_designator = "p.m.";
    info.date_separator = "-";
    info.time_separator = ".";
    const DateTime date = sample_moment();
    EXPECT_EQ(custom(date, "t", info), "p");
    EXPECT_EQ(custom(date, "tt", info), "p.m.");
    EXPECT_EQ(custom(date, "ttt", info), "p.m.");
    EXPECT_EQ(custom(date, "M/d H:mm", info), "3-5 14.07");
    EXPECT_EQ(custom(date, "g", info), "A.D.");
    EXPECT_EQ(custom(date, "ggg", info), "A.D.");  // one era however long the run

    // One letter of the designator is its first character, not its first byte.
    info.pm_designator = "\xE5\x8D\x88\xE5\xBE\x8C";  // 午後
    EXPECT_EQ(custom(date, "t", info), "\xE5\x8D\x88");
    info.pm_designator.clear();
    // An empty PM designator makes both "t" and "tt" write nothing, leaving only the literal bar.
    EXPECT_EQ(custom(date, "t|tt", info), "|");
    DateTime morning = date;
    morning.hour = 11;
    // Hour 11 is before noon, so the AM designator is used, and it was left unchanged.
    EXPECT_EQ(custom(morning, "tt", info), "AM");

    // One row per offset in minutes, with the text for "z", "zz", "zzz" and "K". For example, 330
    // minutes gives +5, +05 and +05:30. For -90, "z" writes -1, the whole hours of -1:30.
    struct OffsetCase {
        int offset;
        std::string z, zz, zzz, k;
    };
    const OffsetCase offsets[] = {
        {-90, "-1", "-01", "-01:30", "-01:30"},
        {60, "+1", "+01", "+01:00", "+01:00"},
        {0, "+0", "+00", "+00:00", "+00:00"},
        {330, "+5", "+05", "+05:30", "+05:30"},
        {-720, "-12", "-12", "-12:00", "-12:00"},
        {840, "+14", "+14", "+14:00", "+14:00"},
    };
    for (const auto& o : offsets) {
        DateTime d = date;
        d.utc_offset_minutes = o.offset;
        EXPECT_EQ(custom(d, "z"), o.z) << o.offset;
        EXPECT_EQ(custom(d, "zz"), o.zz) << o.offset;
        EXPECT_EQ(custom(d, "zzz"), o.zzz) << o.offset;
        // Runs longer than three "z" give the same text as "zzz".
        EXPECT_EQ(custom(d, "zzzzz"), o.zzz) << o.offset;
        EXPECT_EQ(custom(d, "K"), o.k) << o.offset;
        EXPECT_EQ(custom(d, "KK"), o.k + o.k) << o.offset;  // "K" takes one letter at a time
    }
}

// In these rows, "%" lets the next letter stand as a one-letter custom pattern, so "%h" gives 2
// and "%%h" gives 2 too. A "%" or "\\" at the end writes nothing.
TEST(DateTimeFormatCustom, QuotesEscapesAndLiterals) {
    const Case cases[] = {
        {"'h' h", "h 2"},
        {"\\h", "h"},
        {"%h", "2"},
        {"%", ""},
        {"%%", ""},
        {"%%h", "2"},
        {"h%", "2"},
        {"h\\", "2"},
        {"%'", ""},
        {"%\\", ""},
        {"\"tt\" tt", "tt PM"},
        {"'abc", "abc"},               // an unterminated quote copies the rest
        {"\"a'b", "a'b"},              // the other quote character is plain inside
        {"'a\\'b' h", "a'b 2"},        // a backslash inside quotes copies the next character
        {"'ab\\", "ab\\"},             // ... or itself at the very end
        {"''h", "2"},
        {"DYSTZ", "DYSTZ"},            // upper-case letters without a meaning are literal
        {"[d]-{M}", "[5]-{3}"},
        {"h \xE6\x99\x82 mm \xE5\x88\x86", "2 \xE6\x99\x82 07 \xE5\x88\x86"},
        {"\\\xE6\x99\x82", "\xE6\x99\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(custom(sample_moment(), c.format), c.expected) << c.format;
}

// Names come from the fields modulo 7 and 12. Month 0 wraps back to December, month 14 to
// February, and day_of_week 9 to Tuesday. With the extremes of int, the test only requires some
// text.
TEST(DateTimeFormatCustom, NamesAreChosenByModuloWhateverTheFields) {
    DateTime date = sample_moment();
    date.day_of_week = -1;
    date.month = 0;
    EXPECT_EQ(custom(date, "ddd dddd MMM MMMM"), "Sat Saturday Dec December");
    date.day_of_week = 9;
    date.month = 14;
    EXPECT_EQ(custom(date, "ddd MMM"), "Tue Feb");
    date.day_of_week = INT32_MIN;
    date.month = INT32_MAX;
    date.utc_offset_minutes = INT32_MIN;
    EXPECT_FALSE(custom(date, "ddd MMMM zzz K").empty());
}

// The genitive record has a separate month_genitive_names list. It replaces "MMMM" when the
// pattern holds a one- or two-letter "d" run outside quotes and escapes, in any position. An
// abbreviated month beside a day also takes a different form, the one ending in a point.
TEST(DateTimeFormatCustom, GenitiveMonthNamesBesideADayNumber) {
    const DateTimeFormat info = tests::genitive_record();
    const std::string march = "\xD0\xBC\xD0\xB0\xD1\x80\xD1\x82";
    const std::string march_genitive = march + "\xD0\xB0";
    const std::string mar = "\xD0\xBC\xD0\xB0\xD1\x80";
    const Case cases[] = {
        {"d MMMM", "5 " + march_genitive},
        {"dd MMMM", "05 " + march_genitive},
        {"MMMM d", march_genitive + " 5"},        // anywhere in the pattern
        {"MMMM yyyy", march + " 2024"},
        {"ddd MMMM", "Tue " + march},             // three or more "d" do not count
        {"dddd, MMMM", "Tuesday, " + march},
        {"'d' MMMM", "d " + march},               // nor quoted ones
        {"\"dd\" MMMM", "dd " + march},
        {"\\d MMMM", "d " + march},               // nor escaped ones
        // A backslash inside quotes does not hide the closing quote from the
        // scan, so the "d" after it counts (the text shows it quoted).
        {"'\\'d' MMMM", "'d " + march_genitive},
        {"d MMM", "5 " + mar + "."},
        {"MMM yyyy", mar + " 2024"},
    };
    for (const auto& c : cases) EXPECT_EQ(custom(sample_moment(), c.format, info), c.expected) << c.format;

    // Index 2 is March in a zero-based list. Emptying that entry makes "d MMMM" fall back to the
    // ordinary name.
    DateTimeFormat without_genitive = info;
    without_genitive.month_genitive_names[2].clear();
    EXPECT_EQ(custom(sample_moment(), "d MMMM", without_genitive), "5 " + march);
}

// The Thai record's calendar adds 543 to the year, so 2024 becomes 2567 and "yy" gives 67, and
// "gg" writes the record's era. With false as the fourth argument, the result keeps 2024 and
// "A.D.".
TEST(DateTimeFormatCalendar, ThaiAndKoreanYearsOnlyWithTheLocale) {
    DateTimeFormat thai = tests::thai_record();
    const DateTime date = sample_moment();
    EXPECT_EQ(datetime::format(date, "yyyy", thai), "2567");
    EXPECT_EQ(datetime::format(date, "yy gg", thai), "67 \xE0\xB8\x9E.\xE0\xB8\xA8.");
    EXPECT_EQ(datetime::format(date, "s", thai), "2024-03-05T14:07:09");
    EXPECT_EQ(datetime::format_custom(date, "yyyy gg", thai, false), "2024 A.D.");

    DateTimeFormat korean = thai;
    korean.calendar_type = 5;
    korean.era_name.clear();  // no era text: "A.D."
    // With calendar_type 5, the year moves by 2333, so 2024 becomes 4357. An empty era_name falls
    // back to "A.D.".
    EXPECT_EQ(datetime::format(date, "yyyy g", korean), "4357 A.D.");
}

// A system calendar as Windows formats its pieces: the answers by pattern
// for each date (by its day), and the questions asked.
struct SystemCalendar {
    // The outer key is the day of the month, since the dates tested differ there. The inner map
    // goes from the pattern asked to the text answered.
    std::map<int, std::map<std::string, std::string>> answers;  // by day of March 2024 or April 2019
    // Each pattern the formatter asks about is appended in order, so a test can check which pieces
    // were requested and how often.
    std::vector<std::string> asked;

    // The reader captures this object by pointer, so the SystemCalendar must outlive it. An
    // unknown day or pattern gets nullopt, which the formatter takes as a date the system cannot
    // place.
    datetime::SystemDateReader reader(const std::string& locale) {
        return [this, locale](const DateTime& date, std::string_view pattern,
                              std::string_view locale_name) -> std::optional<std::string> {
            EXPECT_EQ(locale_name, locale);
            asked.emplace_back(pattern);
            const auto day = answers.find(date.day);
            if (day == answers.end()) return std::nullopt;
            const auto text = day->second.find(std::string(pattern));
            if (text == day->second.end()) return std::nullopt;
            return text->second;
        };
    }
};

// With calendar_type 3, the era and the year are asked from the system. Reiwa 6 comes back as
// "06", so "y" writes 6, "yy" writes 06 and "yyyy" pads it to 0006.
TEST(DateTimeFormatCalendar, TheJapaneseCalendarCountsYearsInItsEras) {
    const std::string reiwa = "\xE4\xBB\xA4\xE5\x92\x8C";   // 令和
    const std::string heisei = "\xE5\xB9\xB3\xE6\x88\x90";  // 平成
    const std::string nen = "\xE5\xB9\xB4";                 // 年
    DateTimeFormat japanese = en_us_record();
    japanese.locale_name = "ja-JP";
    japanese.calendar_type = 3;
    japanese.era_name = reiwa;  // the era of the day the record was read
    SystemCalendar windows;
    windows.answers[5] = {{"gg", reiwa}, {"yyyy", "06"}, {"M", "3"}, {"d", "5"}};        // 5 March 2024
    windows.answers[30] = {{"gg", heisei}, {"yyyy", "31"}, {"M", "4"}, {"d", "30"}};     // 30 April 2019
    const auto reader = windows.reader("ja-JP");
    const DateTime last_day_of_heisei{2019, 4, 30, 9, 0, 0, 0, 2, 540};
    const auto in_japanese = [&](const DateTime& date, const std::string& pattern) {
        return datetime::format_custom(date, pattern, japanese, true, reader);
    };

    EXPECT_EQ(in_japanese(sample_moment(), "gg y" + nen), reiwa + " 6" + nen);
    EXPECT_EQ(in_japanese(sample_moment(), "ggy" + nen), reiwa + "6" + nen);
    EXPECT_EQ(in_japanese(sample_moment(), "ggyy/M/d"), reiwa + "06/3/5");
    EXPECT_EQ(in_japanese(sample_moment(), "yyyy"), "0006");
    EXPECT_EQ(in_japanese(last_day_of_heisei, "gg y" + nen), heisei + " 31" + nen);
    // Each piece is asked for once, and only when the pattern uses it.
    windows.asked.clear();
    EXPECT_EQ(in_japanese(sample_moment(), "gg y gg y H:mm"), reiwa + " 6 " + reiwa + " 6 14:07");
    // The pattern uses "gg" and "y" twice each, yet each piece is asked exactly once, in the order
    // first needed.
    EXPECT_EQ(windows.asked, (std::vector<std::string>{"gg", "yyyy"}));
    windows.asked.clear();
    EXPECT_EQ(in_japanese(sample_moment(), "dddd HH:mm:ss"), "Tuesday 14:07:09");
    EXPECT_EQ(datetime::format_custom(sample_moment(), "yyyy gg", japanese, false, reader), "2024 A.D.");
    EXPECT_EQ(windows.asked, std::vector<std::string>{});

    // The clock shows its format through "t".
    japanese.short_time_pattern = "gg y" + nen + " H:mm";
    // The standard "t" format runs the record's short_time_pattern through the same reader, so the
    // era and year appear in the clock.
    EXPECT_EQ(datetime::format(sample_moment(), "t", japanese, reader), reiwa + " 6" + nen + " 14:07");
    // A date the system cannot place keeps the Gregorian year and the record's era.
    const DateTime early{1850, 1, 1, 0, 0, 0, 0, 2, 540};
    // Day 1 has no answers, so the reader returns nullopt. The year stays 1850, "y" takes 1850 mod
    // 100 = 50, and the era is the record's.
    EXPECT_EQ(in_japanese(early, "gg y" + nen), reiwa + " 50" + nen);
}

// With calendar_type 4, the year is computed here without any question: 2024 - 1911 = 113. With
// false it stays 2024. The asked list stays empty.
TEST(DateTimeFormatCalendar, TheTaiwanCalendarMovesTheYearWithoutAsking) {
    const std::string republic = "\xE4\xB8\xAD\xE8\x8F\xAF\xE6\xB0\x91\xE5\x9C\x8B";  // 中華民國
    DateTimeFormat taiwan = en_us_record();
    taiwan.locale_name = "zh-TW";
    taiwan.calendar_type = 4;
    taiwan.era_name = republic;
    SystemCalendar windows;
    const auto reader = windows.reader("zh-TW");
    EXPECT_EQ(datetime::format_custom(sample_moment(), "yyy", taiwan, true, reader), "113");
    EXPECT_EQ(datetime::format_custom(sample_moment(), "gg yyy/M/d", taiwan, true, reader), republic + " 113/3/5");
    EXPECT_EQ(datetime::format_custom(sample_moment(), "yyy", taiwan, false, reader), "2024");
    EXPECT_EQ(windows.asked, std::vector<std::string>{});
}

// With calendar_type 6, the system supplies the day, month, year and month names. Local padding
// still applies, so "8" under "MM" becomes 08, and 1445 under "yy" becomes 45.
TEST(DateTimeFormatCalendar, TheHijriCalendarCountsItsOwnDaysMonthsAndYears) {
    // بعد الهجرة
    const std::string era = "\xD8\xA8\xD8\xB9\xD8\xAF \xD8\xA7\xD9\x84\xD9\x87\xD8\xAC\xD8\xB1\xD8\xA9";
    const std::string shaban = "\xD8\xB4\xD8\xB9\xD8\xA8\xD8\xA7\xD9\x86";                           // شعبان
    DateTimeFormat hijri = en_us_record();
    hijri.locale_name = "ar-SA";
    hijri.calendar_type = 6;
    hijri.era_name = era;
    SystemCalendar windows;
    // 5 March 2024 is 24 Sha'ban 1445.
    windows.answers[5] = {{"gg", era}, {"yyyy", "1445"}, {"M", "8"}, {"d", "24"}, {"MMM", shaban}, {"MMMM", shaban}};
    const auto reader = windows.reader("ar-SA");
    const auto in_hijri = [&](const DateTime& date, const std::string& pattern) {
        return datetime::format_custom(date, pattern, hijri, true, reader);
    };
    EXPECT_EQ(in_hijri(sample_moment(), "dd/MM/yyyy"), "24/08/1445");
    EXPECT_EQ(in_hijri(sample_moment(), "d MMMM yyyy g"), "24 " + shaban + " 1445 " + era);
    EXPECT_EQ(in_hijri(sample_moment(), "d MMM yy"), "24 " + shaban + " 45");
    EXPECT_EQ(in_hijri(sample_moment(), "dddd"), "Tuesday");  // the days of the week are every calendar's
    // Without the system's answers the Gregorian date stays whole.
    const DateTime unknown{2024, 3, 6, 14, 7, 9, 0, 3, 180};
    // Day 6 has no answers, so every field, including the month name, comes from the Gregorian
    // date and the en-US record.
    EXPECT_EQ(in_hijri(unknown, "dd/MM/yyyy MMMM"), "06/03/2024 March");
}

// The standard formats of a non-Gregorian record ask for the date part.
TEST(DateTimeFormatCalendar, TheDatePartOfANonGregorianCalendarComesFromTheSystem) {
    struct Call {
        std::string pattern;
        std::string locale;
    };
    // Each question is recorded with its pattern and locale, so the loop can check that there is
    // exactly one per format.
    std::vector<Call> calls;
    // This switches the reader between answering and returning nullopt, to test the fallback
    // below.
    bool answer = true;
    // The answer echoes the pattern and the day, so the expected text shows which record pattern
    // was asked. For example, "d" asks "d/M/yyyy" for day 5 and yields "<d/M/yyyy 5>".
    const datetime::SystemDateReader reader = [&](const DateTime& date, std::string_view pattern,
                                                  std::string_view locale) -> std::optional<std::string> {
        calls.push_back({std::string(pattern), std::string(locale)});
        if (!answer) return std::nullopt;
        return "<" + std::string(pattern) + " " + std::to_string(date.day) + ">";
    };
    const DateTimeFormat thai = tests::thai_record();
    const Case cases[] = {
        {"d", "<d/M/yyyy 5>"},
        {"D", "<dddd d MMMM gg yyyy 5>"},
        {"M", "<MMMM d 5>"},
        {"m", "<MMMM d 5>"},
        {"Y", "<MMMM yyyy 5>"},
        {"y", "<MMMM yyyy 5>"},
        {"f", "<dddd d MMMM gg yyyy 5> 14:07"},
        {"F", "<dddd d MMMM gg yyyy 5> 14:07:09"},
        {"g", "<d/M/yyyy 5> 14:07"},
        {"G", "<d/M/yyyy 5> 14:07:09"},
        {"", "<d/M/yyyy 5> 14:07:09"},
    };
    for (const auto& c : cases) {
        calls.clear();
        EXPECT_EQ(datetime::format(sample_moment(), c.format, thai, reader), c.expected) << c.format;
        // Even the combined formats, such as "f" and "G", ask once, for the date part only. The
        // time part is formatted here from the record's time patterns.
        ASSERT_EQ(calls.size(), 1u) << c.format;
        EXPECT_EQ(calls[0].locale, "th-TH");
    }

    // The time formats and custom patterns never ask.
    calls.clear();
    EXPECT_EQ(datetime::format(sample_moment(), "t", thai, reader), "14:07");
    EXPECT_EQ(datetime::format(sample_moment(), "T", thai, reader), "14:07:09");
    EXPECT_EQ(datetime::format(sample_moment(), "d/M/yyyy", thai, reader), "5/3/2567");
    EXPECT_EQ(datetime::format(sample_moment(), "s", thai, reader), "2024-03-05T14:07:09");
    // Here "d/M/yyyy" is a custom pattern, so the Thai year 2567 is computed locally and no
    // question is asked.
    EXPECT_TRUE(calls.empty());

    // Without an answer the record's patterns are interpreted here.
    answer = false;
    // With answer false, the record's short date pattern is formatted here, and the Thai year is
    // applied locally.
    EXPECT_EQ(datetime::format(sample_moment(), "d", thai, reader), "5/3/2567");
    EXPECT_EQ(datetime::format(sample_moment(), "g", thai, reader), "5/3/2567 14:07");
    EXPECT_EQ(datetime::format(sample_moment(), "", thai, reader), "5/3/2567 14:07:09");

    // A Gregorian record never asks, whatever the format.
    answer = true;
    calls.clear();
    // The en-US record is Gregorian, so none of the same formats consults the reader.
    for (const auto& c : cases) datetime::format(sample_moment(), c.format, en_us_record(), reader);
    EXPECT_TRUE(calls.empty());
}

TEST(DateTimeFormatCalendar, SystemDateWithTime) {
    // The system's date text, a space and the time pattern formatted with the record are joined in
    // that order. With an empty date and pattern, only the space remains.
    EXPECT_EQ(datetime::format_system_date_with_time(sample_moment(), "HH:mm tt", en_us_record(), "5 Mar"),
              "5 Mar 14:07 PM");
    EXPECT_EQ(datetime::format_system_date_with_time(sample_moment(), "", en_us_record(), ""), " ");
}

// The clock format is user text: every pattern must end with a bounded
// result after reading each of its characters a bounded number of times.
TEST(DateTimeFormatHostile, LongRunsEscapesAndQuotesStayLinearAndBounded) {
    struct Hostile {
        std::string name;
        std::string pattern;
        std::string expected;
    };
    // The year is padded at most to a width of 65,535 characters. The 70,000-letter run gives
    // 65,531 zeros plus 2024, and a 65,534-letter run gives 65,530 zeros plus 2024.
    const std::string y70000(70'000, 'y');
    std::string percent_d;
    std::string percent_quote;
    // The comma operator appends to both strings in each of the 50,000 rounds.
    for (int i = 0; i < 50'000; ++i) percent_d += "%d", percent_quote += "%'";
    std::string mixed;
    // This mixes a quote, a backslash, a double quote, percents and month letters, so quoting and
    // escaping interleave over 10,000 repeats.
    for (int i = 0; i < 10'000; ++i) mixed += "d'\\\"%%M\\";
    // Worked rows: 100,000 backslashes give 50,000, because each pair escapes one. A quote count
    // of 100,001 leaves a last quote that is unterminated and copies nothing. A "%'" pair writes
    // nothing, and a long "z" run still gives "+01:00".
    const Hostile cases[] = {
        {"70,000 y: the year with the widest width", y70000, std::string(65'531, '0') + "2024"},
        {"65,535 y", std::string(65'535, 'y'), std::string(65'531, '0') + "2024"},
        {"65,534 y", std::string(65'534, 'y'), std::string(65'530, '0') + "2024"},
        {"two long runs", y70000 + "-" + y70000,
         std::string(65'531, '0') + "2024-" + std::string(65'531, '0') + "2024"},
        {"200,000 %", std::string(200'000, '%'), ""},
        {"%d 50,000 times", percent_d, std::string(50'000, '5')},
        {"%' 50,000 times", percent_quote, ""},
        {"an unterminated quote", "'" + std::string(100'000, 'x'), std::string(100'000, 'x')},
        {"100,000 quotes", std::string(100'000, '\''), ""},
        {"100,001 quotes", std::string(100'001, '\''), ""},
        {"100,000 backslashes", std::string(100'000, '\\'), std::string(50'000, '\\')},
        {"100,000 literals", std::string(100'000, 'x'), std::string(100'000, 'x')},
        {"100,000 dddd", std::string(100'000, 'd'), "Tuesday"},
        {"100,000 ffff", std::string(100'000, 'f'), "1234567"},
        {"100,000 zzzz", std::string(100'000, 'z'), "+01:00"},
        {"100,000 K", std::string(20'000, 'K'), [] {
             std::string s;
             for (int i = 0; i < 20'000; ++i) s += "+01:00";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        // format_custom fills reads with the number of pattern characters it read. The bound of
        // three reads per character plus eight shows that each pattern is scanned in linear time.
        std::size_t reads = 0;
        const std::string text = datetime::format_custom(sample_moment(), c.pattern, en_us_record(), true, reads);
        EXPECT_EQ(text, c.expected) << c.name;
        EXPECT_LE(reads, 3 * c.pattern.size() + 8) << c.name;
    }
    std::size_t reads = 0;
    const std::string text = datetime::format_custom(sample_moment(), mixed, en_us_record(), true, reads);
    // None of the mixed pattern's fields writes more bytes than its pattern text takes, so the
    // result is no longer than the pattern.
    EXPECT_LE(text.size(), mixed.size());
    EXPECT_LE(reads, 3 * mixed.size() + 8);
}

TEST(DateTimeFormatHostile, ResultsStopBeforeTheLimit) {
    // A long designator repeated by a long pattern would give gigabytes.
    DateTimeFormat info = en_us_record();
    // A 4096-byte designator under 100,000 "tt " runs would exceed the limit many times over. The
    // result must stop within one designator and a space of max_result_bytes.
    info.pm_designator = std::string(4096, 'P');
    std::string pattern;
    for (int i = 0; i < 100'000; ++i) pattern += "tt ";
    const std::string text = datetime::format_custom(sample_moment(), pattern, info, true);
    ASSERT_LE(text.size(), datetime::max_result_bytes);
    EXPECT_GT(text.size(), datetime::max_result_bytes - 4096 - 1);
    EXPECT_EQ(text.substr(0, 4098), std::string(4096, 'P') + " P");

    // Fields go in whole: a field that does not fit ends the text there.
    // (Long texts compare by their size and end, which a failure can print.)
    const auto shown = [](const std::string& text) {
        const std::size_t end = std::min<std::size_t>(text.size(), 6);
        return std::to_string(text.size()) + " bytes ending " + text.substr(text.size() - end);
    };
    const auto formatted = [&](const std::string& pattern) {
        return shown(datetime::format_custom(sample_moment(), pattern, info, true));
    };
    // With big at the limit minus 2, "hh" writes "02" and fits exactly. "hhh" also writes "02" and
    // fills the text, so the following "h" is dropped. "tt" needs 4096 bytes and adds none.
    const std::string big(datetime::max_result_bytes - 2, 'x');
    EXPECT_EQ(formatted(big + "hh"), shown(big + "02"));
    EXPECT_EQ(formatted(big + "hhh" + "h"), shown(big + "02"));
    EXPECT_EQ(formatted(big + "tt"), shown(big));
    // Literal text keeps what fits, in whole characters, and ends the text.
    const std::string limit(datetime::max_result_bytes, 'x');
    // Literal text is cut to what fits and then ends the result. Of "xyz" only "xy" fits after
    // big, and a 3 MiB literal stops at exactly the limit.
    EXPECT_EQ(formatted("'" + big + "xyz'"), shown(big + "xy"));
    EXPECT_EQ(formatted(limit + "x"), shown(limit));
    EXPECT_EQ(formatted(std::string(3 << 20, 'x') + "hh"), shown(limit));
    EXPECT_EQ(formatted(big + "abc hh"), shown(big + "ab"));
    EXPECT_EQ(formatted(big + "\\x\\y\\z"), shown(big + "xy"));
    const std::string odd(datetime::max_result_bytes - 1, 'x');
    // With one byte left, the two-byte é does not fit, so no byte of it is written. With two bytes
    // left, é fits and the "!" is dropped.
    EXPECT_EQ(formatted(odd + "\xC3\xA9"), shown(odd));  // not half of an é
    EXPECT_EQ(formatted(big + "\xC3\xA9!"), shown(big + "\xC3\xA9"));

    // The clock's path: the pattern as the record's short time pattern.
    info.short_time_pattern = pattern;
    EXPECT_LE(datetime::format(sample_moment(), "t", info).size(), datetime::max_result_bytes);
    info.short_time_pattern = std::string(70'000, 'y');
    // The year run in the short time pattern is capped at max_number_width, the 65,535 characters
    // seen in the linear test.
    EXPECT_EQ(datetime::format(sample_moment(), "t", info).size(), datetime::max_number_width);
    EXPECT_LE(datetime::format_system_date_with_time(sample_moment(), pattern, info, "date").size(),
              datetime::max_result_bytes);
    // big, a space and "2" fill the limit exactly. The two-digit "02" from "hh" would overflow it,
    // so the text ends after the space.
    EXPECT_EQ(shown(datetime::format_system_date_with_time(sample_moment(), "h", info, big)), shown(big + " 2"));
    EXPECT_EQ(shown(datetime::format_system_date_with_time(sample_moment(), "hh", info, big)), shown(big + " "));
}

}  // namespace
