#include "pack_run.h"

#include <cinttypes>

#include "console_texts.h"
#include "node_packer.h"
#include "plan.h"
#include "shown_text.h"
#include "status.h"

namespace {

// A package that could not be written completely never takes the earlier one's place. One
// written whole, that could not follow an earlier one that had left the name, is kept and said.
PackStatus abandon_package(PackRun* const run) {
  abandon_package_output(&run->package);
  std::fprintf(run->console, "Can NOT write output file %s !\r\n", OUTPUT_FILE_NAME);
  if (run->package.file.kept_temporary) {
    std::fprintf(run->console, "The new package is kept as %s !\r\n",
                 shown_name(run->package.file.temporary_name).c_str());
  }
  return STATUS_PACKAGE_FAILED;
}

}  // namespace

PackStatus pack_arguments(std::FILE* const console, const std::uint32_t seed,
                          const std::vector<NativeString>& arguments) {
  PackRun run{console, {}, {}};
  seed_session_keys(&run.keys, seed);
  if (create_package_output(&run.package, OUTPUT_FILE_NAME) != STATUS_OK) {
    std::fprintf(console, "Can NOT create output file %s !\r\n", OUTPUT_FILE_NAME);
    return STATUS_PACKAGE_FAILED;
  }
  std::fprintf(console, "Creating output file %s ...\r\n", OUTPUT_FILE_NAME);

  // Neither the package being written nor the one in place at any moment is ever an input.
  Plan plan;
  start_plan(&plan, arguments, {native_name(OUTPUT_FILE_NAME), {run.package.file.identity}});
  PlanStep step;
  while (next_plan_step(&plan, &step)) {
    std::fputs(step_text(step).c_str(), console);
    if (step.kind == STEP_INPUT && step.verdict == STATUS_OK &&
        pack_file(&run, &step) == STATUS_PACKAGE_FAILED) {
      end_plan(&plan);
      return abandon_package(&run);
    }
  }
  // Everything is written and in place before the size is reported, so that a full disk is
  // found while it can still be said.
  const std::int64_t size = package_size(run.package);
  if (commit_package_output(&run.package) != STATUS_OK) return abandon_package(&run);
  // The run did its work: the package is in place, and stays there unless the power fails
  // before the system writes the directory out.
  if (run.package.not_flushed) {
    std::fprintf(console,
                 "Can NOT flush the directory of output file %s (%s): the package is in place, "
                 "but may not survive a power cut !\r\n",
                 OUTPUT_FILE_NAME, shown_name(error_reason(run.package.file.error)).c_str());
  }
  std::fprintf(console, "Package size: %" PRId64 "\r\nDone.\r\n", size);
  return STATUS_OK;
}
