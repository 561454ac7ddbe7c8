#pragma once
// Between Windows' SYSTEMTIME and the date-time value, for the readers of
// Windows data in this folder.

#include "app/presentation/datetime_info.h"

struct _SYSTEMTIME;

namespace datetime {

// The fields of a SYSTEMTIME, milliseconds as the fraction; offset 0.
DateTime from_system_time(const _SYSTEMTIME& time);

// The date-time's fields from year to second and its day of the week in a
// SYSTEMTIME (milliseconds from the fraction); false, leaving `time` alone,
// when one of them does not fit its 16-bit field.
bool to_system_time(const DateTime& date, _SYSTEMTIME& time);

}  // namespace datetime
