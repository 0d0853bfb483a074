#include "output_form.h"

#include "json_report.h"
#include "listing.h"

OutputForm output_form(const InspectOptions& options) {
  if (options.cat) return {nullptr, nullptr, false};
  if (options.json) return {&JSON_REPORT, &JSON_DIFF, true};
  return {&LISTING_REPORT, &LISTING_DIFF, options.long_listing};
}
