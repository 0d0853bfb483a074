// The command line of corvane-inspect:
//   [--json | --long | --markdown] [--html FILE] [--extract DIR] [--max-size BYTES] IMAGE
//     [--against FILE_OR_DIR ...]
//   [--json | --markdown] [--html FILE] [--max-size BYTES] --diff OLD NEW
//   --cat NAME IMAGE
//   -h, --help; -V, --version
// It follows the GNU conventions: options come before or after IMAGE, in any order; a long
// option's value follows it as the next argument or after "=" (--extract=DIR), and a long option
// may be shortened to any prefix that names it alone. "--" ends the options: the argument after
// it is IMAGE whatever it looks like, and only --against may follow IMAGE then (with --diff, the
// arguments after it are OLD and NEW). Every argument after --against is an input, exactly as
// corvane would take it, dashes included. "-" as IMAGE, OLD or NEW is standard input, which can
// be read once: not as both OLD and NEW. --cat goes with nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

struct InspectOptions {
  bool json;                         // print one JSON document instead of the listing
  bool extract;                      // write every node that passes verification to directory
  NativeString directory;            // where --extract writes
  bool has_max_size;                 // --max-size was given
  std::uint64_t max_size;            // the largest image allowed, in bytes
  NativeString image;                // the image to inspect, or OLD; "-" for standard input
  bool against;                      // check the image against what corvane makes of inputs
  std::vector<NativeString> inputs;  // corvane's arguments, exactly as it would take them
  bool diff;                         // compare image (OLD) with new_image node by node
  NativeString new_image;            // NEW
  bool long_listing;                 // --long: the listing shows each node's SHA-256
  bool cat;                          // write the file of the node cat_name names to stdout
  NativeString cat_name;             // the node's name, as --extract would name its file
  bool markdown = false;             // print the size report as Markdown instead of the listing
  bool html = false;                 // write the size report as a page to html_path as well
  NativeString html_path = {};
};

// What the command line asks for.
enum OptionsAction {
  OPTIONS_INSPECT,
  OPTIONS_HELP,
  OPTIONS_VERSION,
  OPTIONS_INVALID,  // error holds why; the usage follows it
};

// Reads the arguments after the program's own path, as the system gave them. --help and
// --version act as soon as they are met; the first error ends the reading.
OptionsAction parse_options(const std::vector<NativeString>& arguments, InspectOptions* options,
                            std::string* error);

// True when image names standard input.
bool is_standard_input(const NativeString& image);

enum SizeResult {
  SIZE_OK,
  SIZE_MALFORMED,  // not digits, or digits with anything but one K, M or G after them
  SIZE_TOO_LARGE,  // more than 2^64 - 1 bytes
};

// Reads a size in bytes: decimal digits, and optionally K, M or G for 1024, 1024^2 or 1024^3
// times that many ("64K", "2M").
SizeResult parse_size(const std::string& text, std::uint64_t* bytes);
