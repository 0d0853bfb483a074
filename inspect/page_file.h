// The file the page of --html FILE is written to, through the replace-file module: created
// beside FILE, written a piece at a time, renamed over it once the report reached its end, and
// removed on any failure or interruption. FILE is followed through links as package.img is; a
// FIFO or a device there is written directly. The page's writes, and those of the rows that wait
// in an anonymous temporary file until the map above them is drawn, go out in pieces of
// PAGE_PIECE bytes; the first failure is kept in the output as for standard output.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform.h"
#include "replace_file.h"
#include "report_form.h"
#include "size_report.h"

// The page's file, being written.
struct PageFile {
  ReplaceDirectory directory;
  Replacement file;
  std::string name;   // its name in directory
  std::string shown;  // the path as messages show it
  bool open;
};

// Writes go out in pieces of about this many bytes, not one per row.
constexpr std::size_t PAGE_PIECE = 64 * 1024;

// Opens path for the page to replace, refusing a path that leads to one of the images read
// (identities, count of them), and starts the tally's output and its spool. Returns
// INSPECT_OK, or INSPECT_FAILED with why in error (no program name, no line end).
int open_page(const NativeString& path, const FileIdentity* identities, std::size_t count,
              PageFile* page, SizeTally* tally, std::string* error);

// Writes what is left of the page and puts it in place when the report reached its end and
// every write succeeded; otherwise, or when that fails, removes it and names why on errors.
// Returns INSPECT_OK, or INSPECT_FAILED.
int finish_page(PageFile* page, ReportOutput* output, std::FILE* errors);

// Removes the page, unwritten.
void abandon_page(PageFile* page, SizeTally* tally);

// Adds text to the page.
void put_page_text(ReportOutput* output, const std::string& text);

// Adds text to the rows that wait, and copies them all into the page.
void spool_page_text(ReportOutput* output, const std::string& text);
void copy_spooled_text(ReportOutput* output);
