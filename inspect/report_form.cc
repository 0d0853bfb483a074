/*
 * Writes the report to its output while keeping only the first failed write, then turns a failure
 * to deliver the report into the run's failed status. put_report_text and put_report_bytes both
 * stop writing once output->failed is set, so a report can keep calling them after an error
 * without checking, and end_report is the single place that flushes, prints the kept reason and
 * chooses the status. The verdict predicates at the end build on one another: the image is valid,
 * it matches its inputs, both together, and both with no padding.
 */
#include "report_form.h"

#include "inspect_status.h"
#include "platform.h"
#include "text_output.h"

void put_report_text(ReportOutput* const output, const std::string& text) {
  // Once a write has failed nothing more is attempted, so the reason kept is that of the first
  // failure.
  if (output->failed || text.empty()) return;
  if (write_text(output->file, text) != PLATFORM_OK) {
    output->failed = true;
    output->reason = system_reason();
  }
}

void put_report_bytes(ReportOutput* const output, const std::uint8_t* const bytes,
                      const std::size_t length) {
  if (output->failed || length == 0) return;
  if (std::fwrite(bytes, 1, length, output->file) != length) {
    output->failed = true;
    output->reason = system_reason();
  }
}

void print_message(std::FILE* const errors, const std::string& text) {
  // Nothing is left to say where standard error cannot be written.
  write_text(errors, std::string(PROGRAM) + ": " + text + "\n");
}

int end_report(const int status, ReportOutput* const output, std::FILE* const errors) {
  // The flush is skipped after a failure so that the earlier reason is not replaced by the flush's
  // reason.
  if (!output->failed && std::fflush(output->file) != 0) {
    output->failed = true;
    output->reason = system_reason();
  }
  if (output->failed) {
    print_message(errors, "cannot write standard output: " + shown_text(output->reason));
    return INSPECT_FAILED;
  }
  return status;
}

bool is_valid(const RunVerdict& verdict) {
  return verdict.complete && verdict.problem_count == 0;
}

bool matches_inputs(const RunVerdict& verdict) {
  return verdict.complete && verdict.unread_input_count == 0 && verdict.difference_count == 0;
}

bool are_nodes_rebuilt_by_inputs(const RunVerdict& verdict) {
  return is_valid(verdict) && matches_inputs(verdict);
}

bool is_rebuilt_by_inputs(const RunVerdict& verdict) {
  // Padding counts erased bytes after the nodes, so any padding means the nodes can be rebuilt but
  // the image as a whole cannot.
  return are_nodes_rebuilt_by_inputs(verdict) && verdict.padding == 0;
}
