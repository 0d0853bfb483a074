// --cat NAME: the file of one node, as the device gets it (the firmware decrypted), written to
// standard output, and only once it is verified, as --extract verifies what it puts in place. A
// payload is of any size, so it is kept in an anonymous temporary file until the image has been
// read to its end, unchanged, and then copied out; nothing is written for a node that fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "extract.h"
#include "image_reader.h"
#include "platform.h"
#include "report_form.h"

struct NodeCat {
  std::string name;      // NAME, in the bytes node names are stored in
  bool name_exact;       // NAME has such bytes (on Windows: in the code page)
  FileNames file_names;  // the names --extract would give the nodes so far
  bool found;            // a node of that name was met
  bool verified;         // its payload is all in spool and it passed verification
  bool spooling;         // the node being read is the one: its bytes go to spool
  bool spool_open;
  InputFile spool;        // an anonymous temporary file
  std::uint64_t spooled;  // bytes written to it
  bool failed;            // the spool could not be made or written
  std::string failure;    // why, in the system's words
};

void start_cat(const NativeString& name, NodeCat* cat);

// The node's descriptor was read: it is the one when --extract would name its file NAME, the
// first node so named.
void begin_cat_node(NodeCat* cat, const ImageNode& node);

// The next length bytes of the node's payload, decrypted.
void write_cat_node(NodeCat* cat, const std::uint8_t* bytes, std::size_t length);

// The node was read: the one is verified when it has no problem and its checksum matches.
void end_cat_node(NodeCat* cat, const ImageNode& node);

// After the walk, which complete says was read to its end unchanged: copies the node's file to
// out, which says whether it could be written. Returns INSPECT_OK when it was copied,
// INSPECT_PROBLEMS when no node has the name or the node failed verification (nothing written;
// why on errors), INSPECT_FAILED when the file could not be kept (why on errors).
int finish_cat(NodeCat* cat, bool complete, ReportOutput* out, std::FILE* errors);
