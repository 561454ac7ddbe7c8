#pragma once
// Format records and a moment written out by hand, so that exact texts do
// not depend on the locale data of the machine (Wine's differs from
// Windows').

#include "app/presentation/datetime_info.h"

namespace tests {

// Tuesday 5 March 2024, 14:07:09 and 1,234,567 units of 100 ns, at UTC+01:00.
inline datetime::DateTime sample_moment() {
    return {2024, 3, 5, 14, 7, 9, 1'234'567, 2, 60};
}

// The en-US record as Windows delivers it.
inline datetime::DateTimeFormat en_us_record() {
    datetime::DateTimeFormat info;
    info.short_date_pattern = "M/d/yyyy";
    info.long_date_pattern = "dddd, MMMM d, yyyy";
    info.short_time_pattern = "h:mm tt";
    info.long_time_pattern = "h:mm:ss tt";
    info.month_day_pattern = "MMMM d";
    info.year_month_pattern = "MMMM yyyy";
    info.am_designator = "AM";
    info.pm_designator = "PM";
    info.date_separator = "/";
    info.time_separator = ":";
    info.day_names = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    info.abbreviated_day_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    info.month_names = {"January", "February", "March",     "April",   "May",      "June",
                        "July",    "August",   "September", "October", "November", "December"};
    info.month_genitive_names = info.month_names;
    info.abbreviated_month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    info.abbreviated_month_genitive_names = info.abbreviated_month_names;
    info.locale_name = "en-US";
    info.era_name = "A.D.";
    info.calendar_type = 1;
    return info;
}

// A record whose month names have a genitive form (Russian).
inline datetime::DateTimeFormat genitive_record() {
    datetime::DateTimeFormat info = en_us_record();
    info.month_names[2] = "\xD0\xBC\xD0\xB0\xD1\x80\xD1\x82";                    // март
    info.month_genitive_names[2] = "\xD0\xBC\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0";   // марта
    info.abbreviated_month_names[2] = "\xD0\xBC\xD0\xB0\xD1\x80";                // мар
    info.abbreviated_month_genitive_names[2] = "\xD0\xBC\xD0\xB0\xD1\x80.";      // мар.
    info.locale_name = "ru-RU";
    return info;
}

// A record of the Thai Buddhist calendar (calendar id 7).
inline datetime::DateTimeFormat thai_record() {
    datetime::DateTimeFormat info = en_us_record();
    info.short_date_pattern = "d/M/yyyy";
    info.long_date_pattern = "dddd d MMMM gg yyyy";
    info.short_time_pattern = "H:mm";
    info.long_time_pattern = "H:mm:ss";
    info.locale_name = "th-TH";
    info.era_name = "\xE0\xB8\x9E.\xE0\xB8\xA8.";  // พ.ศ.
    info.calendar_type = 7;
    return info;
}

}  // namespace tests
