/*
 * Picks one node out of an image while it is walked and writes that node's decrypted payload to
 * the report output, but only after the walk ends complete and the node verifies. start_cat resets
 * the state. Then, for each node, begin_cat_node, write_cat_node for each piece, and end_cat_node
 * run in turn, and finish_cat runs once at the end. The scratch spool carries the payload between
 * them. A spool that cannot be made or written is recorded, not acted on, until finish_cat reports
 * it.
 */
#include "cat.h"

#include <vector>

#include "inspect_status.h"
#include "replace_file.h"
#include "report.h"
#include "report_form.h"

namespace {

// Bytes copied from the spool at a time.
constexpr std::size_t COPY_SIZE = std::size_t{1} << 16;

}  // namespace

// Assigning a fresh NodeCat clears found, failed, spooled and the file names. name_exact says
// whether narrow_name kept NAME's bytes as they are.
void start_cat(const NativeString& name, NodeCat* const cat) {
  *cat = NodeCat{};
  cat->name = narrow_name(name, &cat->name_exact);
}

void begin_cat_node(NodeCat* const cat, const ImageNode& node) {
  cat->spooling = false;
  // Once a node is found, take_file_name is no longer called, so later nodes of the same name are
  // ignored. If NAME is not exact, no node matches, and finish_cat says none has the name.
  const std::string name(node.descriptor.name, node_name_length(node.descriptor));
  // Names are given out as --extract gives them: NAME, then NAME.1 and so on.
  if (cat->found || !cat->name_exact || name.empty() ||
      take_file_name(name, &cat->file_names) != cat->name) {
    return;
  }
  cat->found = true;
  // found is already set, so a spool that cannot be made is reported as a failure rather than as a
  // missing node.
  if (create_scratch_file(&cat->spool) != PLATFORM_OK) {
    cat->failed = true;
    cat->failure = system_reason();
    return;
  }
  cat->spool_open = true;
  cat->spooling = true;
}

void write_cat_node(NodeCat* const cat, const std::uint8_t* const bytes, const std::size_t length) {
  // Pieces of other nodes, and every piece after a failed write, are dropped. spooled counts only
  // the bytes written, and finish_cat reads back exactly that many.
  if (!cat->spooling || cat->failed) return;
  if (write_to_file(cat->spool.handle, bytes, length) != PLATFORM_OK) {
    cat->failed = true;
    cat->failure = system_reason();
    return;
  }
  cat->spooled += length;
}

void end_cat_node(NodeCat* const cat, const ImageNode& node) {
  if (!cat->spooling) return;
  cat->spooling = false;
  // A node with any problem, or whose checksum does not match, stays unverified, so nothing is
  // written for it.
  cat->verified = node.problem_count == 0 && node.checksum_result == CHECKSUM_MATCHES;
}

int finish_cat(NodeCat* const cat, const bool complete, ReportOutput* const out,
               std::FILE* const errors) {
  const std::string shown = escape_bytes(cat->name.data(), cat->name.size());
  int status = INSPECT_OK;
  // The checks run in order. A spool failure wins over an incomplete walk, which wins over a
  // missing node.
  if (cat->failed) {
    std::fprintf(errors, "%s: cannot keep the file of \"%s\" before it is written out: %s\n",
                 PROGRAM, shown.c_str(), shown_text(cat->failure).c_str());
    status = INSPECT_FAILED;
  } else if (!complete) {
    status = INSPECT_FAILED;  // the walk said why
  } else if (!cat->found) {
    std::fprintf(errors, "%s: no node is named \"%s\"\n", PROGRAM, shown.c_str());
    status = INSPECT_PROBLEMS;
  } else if (!cat->verified) {
    std::fprintf(errors, "%s: \"%s\" failed verification: nothing written\n", PROGRAM,
                 shown.c_str());
    status = INSPECT_PROBLEMS;
  }
  if (status == INSPECT_OK) {
    set_binary_output(out->file);
    std::vector<std::uint8_t> buffer(COPY_SIZE);
    // The spool is read back in COPY_SIZE pieces. For example, 150000 bytes are read at 0, 65536
    // and 131072, the last piece giving 18928 bytes.
    for (std::uint64_t at = 0; at < cat->spooled && status == INSPECT_OK;) {
      const std::int64_t got =
          read_input_at(cat->spool, buffer.data(), buffer.size(), static_cast<std::int64_t>(at));
      if (got <= 0) {
        std::fprintf(errors, "%s: cannot read back the file of \"%s\": %s\n", PROGRAM,
                     shown.c_str(),
                     got < 0 ? shown_text(system_reason()).c_str() : "it ended early");
        status = INSPECT_FAILED;
        break;
      }
      // A write that fails is said once, when the report ends.
      put_report_bytes(out, buffer.data(), static_cast<std::size_t>(got));
      at += static_cast<std::uint64_t>(got);
      // A failed output stops the copy but leaves status OK, since the report's end names that
      // failure.
      if (out->failed) break;
    }
  }
  // The spool is closed on every path.
  if (cat->spool_open) close_input(cat->spool);
  cat->spool_open = false;
  return status;
}
