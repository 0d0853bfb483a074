#include "utc_time.h"

#include <gtest/gtest.h>

namespace {

TEST(UtcTime, KnownMoments) {
  struct Moment {
    std::int64_t seconds;
    const char* text;
  };
  const Moment moments[] = {
      {0, "1970-01-01 00:00:00 UTC"},
      {1, "1970-01-01 00:00:01 UTC"},
      {-1, "1969-12-31 23:59:59 UTC"},
      {951782400, "2000-02-29 00:00:00 UTC"},  // a leap day of a year divisible by 400
      {951868799, "2000-02-29 23:59:59 UTC"},
      {978307200, "2001-01-01 00:00:00 UTC"},
      {1700000000, "2023-11-14 22:13:20 UTC"},
      {1797079051, "2026-12-12 12:37:31 UTC"},
      {2147483647, "2038-01-19 03:14:07 UTC"},  // past what a 32-bit time_t holds
      {2147483648, "2038-01-19 03:14:08 UTC"},
      {4107542400, "2100-03-01 00:00:00 UTC"},  // 2100 has no 29th of February
      {4294967295, "2106-02-07 06:28:15 UTC"},  // the last second a seed can be
  };
  for (const Moment& moment : moments) EXPECT_EQ(moment.text, utc_text(moment.seconds));
}

// Every day a seed can fall on follows the one before it: the next day of the month, or the 1st
// of the next month after the month's last day, February having 29 days in leap years only.
TEST(UtcTime, EveryDayFollowsTheOneBefore) {
  const auto is_leap = [](const std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  };
  const unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  CivilDate before = civil_date(-1);
  ASSERT_EQ(1969, before.year);
  for (std::int64_t days = 0; days <= 4294967295 / 86400 + 1; ++days) {
    const CivilDate date = civil_date(days);
    const unsigned length = lengths[before.month - 1] + (before.month == 2 && is_leap(before.year));
    const bool last = before.day == length;
    const CivilDate expected = {before.year + (last && before.month == 12 ? 1 : 0),
                                last ? before.month % 12 + 1 : before.month,
                                last ? 1 : before.day + 1};
    ASSERT_EQ(expected.year, date.year) << days;
    ASSERT_EQ(expected.month, date.month) << days;
    ASSERT_EQ(expected.day, date.day) << days;
    before = date;
  }
}

}  // namespace
