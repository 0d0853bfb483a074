// The one place where the command line chooses the form of the report: adding a form is a record
// of each kind (see report_form.h) and one more choice here.
#pragma once

#include "options.h"
#include "report_form.h"

// The forms of the reports a run writes: none with --cat, which writes a file's bytes alone.
struct OutputForm {
  const ReportForm* image;  // of one image, or nullptr
  const DiffForm* diff;     // of --diff, or nullptr
  bool shows_sha256;        // the report of one image shows the SHA-256 of each node's file and
                            // of the image, which are then worked out as it is read
};

// The JSON document's forms with --json, else the listing's.
OutputForm output_form(const InspectOptions& options);
