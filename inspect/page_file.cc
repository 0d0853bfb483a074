/*
 * Writes the --html page into a replacement file beside its target. Text is buffered and written
 * in pieces of PAGE_PIECE bytes, while rows that must wait go to a scratch spool and are copied
 * into the page later. Shared state sits in the SizeTally reached through the ReportOutput. The
 * first failed write sets output->failed and its reason, and after that every put or spool call
 * does nothing. open_page must succeed before any text is added; finish_page or abandon_page then
 * ends the file.
 */
#include "page_file.h"

#include <algorithm>
#include <vector>

#include "inspect_status.h"
#include "inspect_text.h"
#include "report.h"
#include "shown_text.h"

namespace {

// Writes what waits for the page's file. A failure is kept, as for standard output.
void flush_page(ReportOutput* const output) {
  SizeTally& tally = *output->tally;
  // The buffer is cleared whether the write succeeded, failed or was skipped after an earlier
  // failure.
  if (!output->failed && !tally.page_pending.empty() &&
      write_to_file(tally.page_handle,
                    reinterpret_cast<const std::uint8_t*>(tally.page_pending.data()),
                    tally.page_pending.size()) != PLATFORM_OK) {
    output->failed = true;
    output->reason = system_reason();
  }
  tally.page_pending.clear();
}

void flush_spool(ReportOutput* const output) {
  SizeTally& tally = *output->tally;
  if (!output->failed && !tally.spool_pending.empty()) {
    if (write_to_file(tally.spool.handle,
                      reinterpret_cast<const std::uint8_t*>(tally.spool_pending.data()),
                      tally.spool_pending.size()) == PLATFORM_OK) {
      // spooled counts only bytes that reached the spool, and it bounds what copy_spooled_text
      // reads back.
      tally.spooled += tally.spool_pending.size();
    } else {
      output->failed = true;
      output->reason = "its rows' temporary file: " + system_reason();
    }
  }
  tally.spool_pending.clear();
}

void close_spool(SizeTally* const tally) {
  // The flag keeps close_spool from closing a spool that open_page never created, and clearing it
  // makes a second call do nothing.
  if (tally->spooling) close_input(tally->spool);
  tally->spooling = false;
}

}  // namespace

void put_page_text(ReportOutput* const output, const std::string& text) {
  if (output->failed) return;
  output->tally->page_pending += text;
  // A flush happens once at least PAGE_PIECE bytes wait: 60 KiB pending plus a 5 KiB row makes 65
  // KiB, written in one call.
  if (output->tally->page_pending.size() >= PAGE_PIECE) flush_page(output);
}

void spool_page_text(ReportOutput* const output, const std::string& text) {
  if (output->failed) return;
  output->tally->spool_pending += text;
  if (output->tally->spool_pending.size() >= PAGE_PIECE) flush_spool(output);
}

void copy_spooled_text(ReportOutput* const output) {
  // The flush comes first so that every spooled byte is in the file before it is read back from
  // offset zero.
  flush_spool(output);
  SizeTally& tally = *output->tally;
  std::vector<std::uint8_t> buffer(PAGE_PIECE);
  for (std::uint64_t at = 0; at < tally.spooled && !output->failed;) {
    const std::int64_t got = read_input_at(
        tally.spool, buffer.data(),
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), tally.spooled - at)),
        static_cast<std::int64_t>(at));
    // A read of zero before spooled is reached means the spool holds less than was written.
    if (got <= 0) {
      output->failed = true;
      output->reason = "its rows' temporary file: " +
                       (got == 0 ? std::string(CHANGED_WHILE_READ) : system_reason());
      return;
    }
    put_page_text(output, std::string(reinterpret_cast<const char*>(buffer.data()),
                                      static_cast<std::size_t>(got)));
    at += static_cast<std::uint64_t>(got);
  }
}

int open_page(const NativeString& path, const FileIdentity* const identities,
              const std::size_t count, PageFile* const page, SizeTally* const tally,
              std::string* const error) {
  page->open = false;
  page->shown = shown_path(path);
  bool exact = false;
  const std::string narrow = narrow_name(path, &exact);
  if (!exact) {
    *error = "cannot write " + page->shown + ": the system's code page cannot hold its name";
    return INSPECT_FAILED;
  }
  int system_error = 0;
  if (open_target_directory(narrow, &page->directory, &page->name, &system_error) != PLATFORM_OK) {
    *error = "cannot write " + page->shown + ": " + shown_text(error_reason(system_error));
    return INSPECT_FAILED;
  }
  FileIdentity there;
  // When no identity can be queried, the check is skipped and the page is created.
  if (query_entry_target_identity(page->directory, page->name, &there) == PLATFORM_OK) {
    for (std::size_t i = 0; i < count; ++i) {
      if (is_same_file(there, identities[i])) {
        close_replace_directory(page->directory);
        *error = "cannot write " + page->shown + ": it is an image being read";
        return INSPECT_FAILED;
      }
    }
  }
  if (create_replacement(page->directory, page->name, Earlier::OPENED, &page->file) !=
      PLATFORM_OK) {
    close_replace_directory(page->directory);
    *error = "cannot write " + page->shown + ": " + shown_text(error_reason(page->file.error));
    return INSPECT_FAILED;
  }
  // The spool is made after the replacement exists, so a failure here must discard the replacement
  // too.
  if (create_scratch_file(&tally->spool) != PLATFORM_OK) {
    *error = "cannot write " + page->shown +
             ": its rows' temporary file: " + shown_text(system_reason());
    discard_replacement(page->directory, &page->file);
    close_replace_directory(page->directory);
    return INSPECT_FAILED;
  }
  // spooling and page_handle are set only on success, which close_spool and flush_page rely on.
  tally->spooling = true;
  tally->page_handle = page->file.handle;
  page->open = true;
  return INSPECT_OK;
}

int finish_page(PageFile* const page, ReportOutput* const output, std::FILE* const errors) {
  if (!page->open) return INSPECT_OK;
  // Clearing open first makes a second finish_page, or a later abandon_page, do nothing.
  page->open = false;
  SizeTally& tally = *output->tally;
  flush_page(output);
  close_spool(&tally);
  int status = INSPECT_OK;
  // An incomplete report is discarded without a message and returns INSPECT_OK; only a failed
  // write is named.
  if (output->failed || !tally.complete) {
    discard_replacement(page->directory, &page->file);
    if (output->failed) {
      print_message(errors, "cannot write " + page->shown + ": " + shown_text(output->reason));
      status = INSPECT_FAILED;
    }
  } else if (commit_replacement(page->directory, &page->file, page->name, Durability::CACHED,
                                CommitEnd::GO_ON) != PLATFORM_OK) {
    print_message(
        errors, "cannot write " + page->shown + ": " + shown_text(error_reason(page->file.error)));
    status = INSPECT_FAILED;
  }
  close_replace_directory(page->directory);
  return status;
}

void abandon_page(PageFile* const page, SizeTally* const tally) {
  if (!page->open) return;
  // Unlike finish_page, nothing pending is written and no message is printed.
  page->open = false;
  close_spool(tally);
  discard_replacement(page->directory, &page->file);
  close_replace_directory(page->directory);
}
