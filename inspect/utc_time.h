// Seconds since 1970-01-01 00:00:00 UTC as a date and a time of day, the same on every platform:
// computed here rather than by gmtime, gmtime_r or gmtime_s, which not every C library has, and
// which some refuse for times past 2038.
#pragma once

#include <cstdint>
#include <string>

// A day of the proleptic Gregorian calendar.
struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

// The date of the day that begins days days after 1970-01-01 (before it when negative).
CivilDate civil_date(std::int64_t days);

// seconds as "YYYY-MM-DD HH:MM:SS UTC", leap seconds not counted, as the clock of every system
// counts them.
std::string utc_text(std::int64_t seconds);
