#include "report_form.h"

#include "platform.h"

void put_report_text(ReportOutput* const output, const std::string& text) {
  if (output->failed || text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), output->file) != text.size()) {
    output->failed = true;
    output->reason = system_reason();
  }
}

bool is_valid(const RunVerdict& verdict) {
  return verdict.complete && verdict.problem_count == 0;
}

bool matches_inputs(const RunVerdict& verdict) {
  return verdict.complete && verdict.unread_input_count == 0 && verdict.difference_count == 0;
}

bool is_rebuilt_by_inputs(const RunVerdict& verdict) {
  return is_valid(verdict) && matches_inputs(verdict);
}
