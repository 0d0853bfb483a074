#include "utc_time.h"

#include <cinttypes>
#include <cstdio>

namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86400;
constexpr std::int64_t DAYS_PER_ERA = 146097;  // 400 Gregorian years, which repeat exactly
// Days from 0000-03-01 to 1970-01-01: eras begin on the 1st of March, so that a leap day is the
// last day of its year.
constexpr std::int64_t EPOCH_FROM_ERA_START = 719468;

// Rounds towards minus infinity, where / rounds towards zero.
std::int64_t floor_divide(const std::int64_t value, const std::int64_t divisor) {
  return value / divisor - (value % divisor < 0 ? 1 : 0);
}

}  // namespace

CivilDate civil_date(const std::int64_t days) {
  const std::int64_t shifted = days + EPOCH_FROM_ERA_START;
  const std::int64_t era = floor_divide(shifted, DAYS_PER_ERA);
  const std::int64_t day_of_era = shifted - era * DAYS_PER_ERA;  // 0 to 146096
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);  // from March 1st
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;           // 0 is March
  const auto day = static_cast<unsigned>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  const auto month =
      static_cast<unsigned>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::string utc_text(const std::int64_t seconds) {
  const std::int64_t days = floor_divide(seconds, SECONDS_PER_DAY);
  const std::int64_t of_day = seconds - days * SECONDS_PER_DAY;
  const CivilDate date = civil_date(days);
  char text[64];
  std::snprintf(text, sizeof text, "%04" PRId64 "-%02u-%02u %02d:%02d:%02d UTC", date.year,
                date.month, date.day, static_cast<int>(of_day / 3600),
                static_cast<int>(of_day / 60 % 60), static_cast<int>(of_day % 60));
  return text;
}
