#include "report_form.h"

#include "inspect_status.h"
#include "platform.h"

void put_report_text(ReportOutput* const output, const std::string& text) {
  if (output->failed || text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), output->file) != text.size()) {
    output->failed = true;
    output->reason = system_reason();
  }
}

int end_report(const int status, ReportOutput* const output, std::FILE* const errors) {
  if (!output->failed && std::fflush(output->file) != 0) {
    output->failed = true;
    output->reason = system_reason();
  }
  if (output->failed) {
    std::fprintf(errors, "%s: cannot write standard output: %s\n", PROGRAM,
                 shown_text(output->reason).c_str());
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
  return are_nodes_rebuilt_by_inputs(verdict) && verdict.padding == 0;
}
