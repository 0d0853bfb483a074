// The one place where the command line chooses the form of the report: adding a form is a record
// of each kind (see report_form.h) and one more choice here.
#pragma once

#include "options.h"
#include "report_form.h"

// The forms of the reports a run writes: none on standard output with --cat, which writes a
// file's bytes alone; with --html, the page besides.
struct OutputForm {
  const ReportForm* image;    // of one image on standard output, or nullptr
  const DiffForm* diff;       // of --diff on standard output, or nullptr
  const ReportForm* page;     // of one image on the page of --html, or nullptr
  const DiffForm* page_diff;  // of --diff on that page, or nullptr
  bool keeps_sizes;           // standard output's form keeps a SizeTally (the Markdown)
  bool shows_sha256;          // a report of one image shows the SHA-256 of each node's file
                              // and of the image, which are then worked out as it is read
};

// The JSON document's forms with --json, the Markdown's with --markdown, else the listing's; the
// page's with --html.
OutputForm output_form(const InspectOptions& options);
