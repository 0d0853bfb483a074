// The listing as one JSON document, written piece by piece as the nodes are read, so that a
// hostile image of millions of tiny nodes costs no more memory than one node at a time:
//
// {
//   "image_size": 167,
//   "max_size": 1048576,                (with --max-size only)
//   "nodes": [
//     {"index": 0, ... one node per line, "sha256": "...", ...},
//   ],
//   "image_problems": [ ... problems of no node: bytes after the last node, the size ... ],
//   "padding": {"offset": 6663, "length": 9721, "byte": 255},   (null without erased bytes)
//   "sha256": "...",                    (of the whole image, null unless it was read whole)
//   "made": {"one_run": true, "candidates": [     (null without a firmware node)
//     {"source_date_epoch": 1700000000, "utc": "2023-11-14 22:13:20 UTC",
//      "not_later_than_now": true}, ...], "text": "made at ..."},
//   "against": {                        (with --against only)
//     "inputs": [
//       {"path": "app.bin", "node": 0, "verdict": "matches", "detail": null},
//     ],
//     "unmatched_nodes": [3, 4],
//     "difference_count": 2,
//     "matches": false,
//     "source_date_epoch": null,        (valid, matching and holding firmware: its seed)
//     "nodes_rebuild_command": null,    (valid and matching: the line that makes its nodes
//                                        again, run by rebuild_shell; null where no line can
//                                        say every argument)
//     "rebuild_command": null,          (the same, when the image is its nodes alone: it ends
//                                        in no padding)
//     "rebuild_shell": null,            (valid and matching: "sh", "bash" or "cmd")
//     "rebuild_arguments": null         (valid and matching: ["corvane", ARGUMENT, ...], each
//                                        argument a string, or where it is no text the list of
//                                        its code units: bytes on POSIX, UTF-16 on Windows)
//   },
//   "notes": ["the package holds no firmware node"],   (what is surely a mistake, if anything)
//   "node_count": 3,
//   "problem_count": 0,
//   "complete": true,                   (the image was read once to its end, unchanged)
//   "valid": true,                      (complete, and no problem)
//   "matches_inputs": false             (with --against only: "matches" once more)
// }
//
// With --diff the document is instead:
//
// {
//   "old": {"image": "old.img", "image_size": 6663, "node_count": 4, "problem_count": 0,
//           "made": {... as above, or null ...}},
//   "new": { ... the same for NEW ... },
//   "differences": [
//     {"change": "changed", "name": "upgrade", "old": {"index": 0, "offset": 0,
//      "payload_size": 6144, "flags": 4, "checksum": 782943, "session_key": 1300510007},
//      "new": { ... }, "differs": ["key", "checksum"], "payload_from_byte": null,
//      "content_changed": false,          (the payload as the device gets it; null when not
//                                          known: no pair, or a payload not all in its image)
//      "text_lines": null,                (texts whose content changed: {"old": 2, "new": 2})
//      "text_diff": null,                 (their unified diff: ["@@ -1,2 +1,2 @@", "-led=on",
//                                          "+led=off", " mode=1"]; null past the edit limit)
//      "text": "changed \"upgrade\": ..."},       (one per line, as they are found)
//     {"change": "tail", "name": null,
//      "old": {"offset": 55, "length": 2, "padding": null},
//      "new": {"offset": 55, "length": 3, "padding": {"offset": 55, "length": 3, "byte": 255}},
//      "differs": [], "payload_from_byte": null, "content_changed": null, "text_lines": null,
//      "text_diff": null, "from_byte": 1, "text": "changed padding: ..."}   (when those differ)
//   ],
//   "size_difference": -239,            (NEW's image_size less OLD's)
//   "difference_count": 1,
//   "same": false                       (the two images hold the same bytes)
// }
//
// The document is ASCII and valid JSON whatever the image and the inputs hold: names are escaped
// as in the listing, and their raw bytes are given as numbers in "name_field"; paths are shown as
// on standard error; any character beyond ASCII is written as \uXXXX.
#pragma once

#include "report_form.h"

// The JSON document as a form of the report.
extern const ReportForm JSON_REPORT;

// The JSON document of --diff.
extern const DiffForm JSON_DIFF;
