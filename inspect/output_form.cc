/*
 * Chooses, from the options, the forms a run's reports take: the page's depend on --html alone,
 * standard output's on --cat, then --json, then --markdown.
 */
#include "output_form.h"

#include "html_report.h"
#include "json_report.h"
#include "listing.h"
#include "markdown_report.h"

OutputForm output_form(const InspectOptions& options) {
  // shows_sha256 starts as options.html, so a page gets the digests whatever standard output's
  // form is.
  OutputForm form{nullptr, nullptr, nullptr, nullptr, false, options.html};
  if (options.html) {
    form.page = &HTML_REPORT;
    form.page_diff = &HTML_DIFF;
  }
  if (options.cat) return form;
  if (options.json) {
    form.image = &JSON_REPORT;
    form.diff = &JSON_DIFF;
    form.shows_sha256 = true;
  } else if (options.markdown) {
    form.image = &MARKDOWN_REPORT;
    form.diff = &MARKDOWN_DIFF;
    form.keeps_sizes = true;
  } else {
    form.image = &LISTING_REPORT;
    form.diff = &LISTING_DIFF;
    form.shows_sha256 = form.shows_sha256 || options.long_listing;
  }
  return form;
}
