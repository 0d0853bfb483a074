// Writing node payloads as files in one directory, and never outside it: each file is written
// under a temporary name and renamed into place only once its node has passed verification, so
// a file in the directory is always a whole node (see replace_file.h for how the directory is
// kept from being redirected, and how no interruption leaves a temporary file behind). A node
// whose name has parts joined by "/" is written as that path: each folder on the way is opened,
// or made, in the one before it, and a link on the way is never followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "image_reader.h"
#include "replace_file.h"
#include "report.h"

// The file names given out in one extraction.
struct FileNames {
  std::set<std::string> taken;                       // as folded_name gives them
  std::map<std::string, std::size_t> next_suffixes;  // per folded name, the next suffix to try
};

// Returns the file name for the next node called name and marks it taken: name itself the first
// time, then name.1, name.2 and so on, the first that is not taken yet. Letter case is ignored
// (see folded_name), as Windows and macOS file systems ignore it, so that no two nodes ever land
// in one file. A suffix goes at the end of a name with parts, so it names another file in the
// same folder.
std::string take_file_name(const std::string& name, FileNames* names);

// The names take_file_name gave out for the node being read, kept until it is extracted: given
// back when it is not, so that the next node of its name is written under them.
struct NodeNames {
  std::vector<std::string> taken;  // in the order given out; the last is the node's file name
  std::size_t next_suffix;         // what FileNames::next_suffixes held for its name before
};

// A folder below the directory that the file of the node being read goes in, held open while it
// is written.
struct NodeFolder {
  ReplaceDirectory directory;
  std::string name;  // in the folder before it
  bool made;         // for this node: removed again when the node is not extracted
};

// One extraction: the directory, the names given out, the file being written.
struct Extraction {
  std::string directory_name;  // as messages show it
  ReplaceDirectory directory;
  FileIdentity image;        // the image being read, which no node may replace
  bool image_named_by_link;  // IMAGE was given as a symbolic link
  FileIdentity image_link;   // that link, which no node may replace either
  FileNames names;
  // Every file written, by identity: a name that reaches one of them is taken, whatever
  // folded_name says (a short name on Windows, a case-folding directory on Linux).
  std::set<std::pair<std::uint64_t, std::uint64_t>> written;
  bool failed;                      // a file could not be written: nothing more is written
  NodeNames node_names;             // of the node being read, once its file name is chosen
  std::vector<NodeFolder> folders;  // of the node being read, from the top; empty in directory
  FolderBlock blocked;              // a folder of its name cannot be opened for what is there
  std::size_t blocked_length;       // the length of the name up to that folder
  bool holds_image;                 // that file name holds the image: the node is not extracted
  bool node_failed;                 // the file of the node being read could not be made or written
  std::string node_failure;         // why, in the system's words
  bool writing;                     // file holds the payload of the node being read
  Replacement file;
};

// Opens directory (making it when missing) for an extraction from the image named image_path,
// whose identity is image. Returns INSPECT_OK, or INSPECT_FAILED with a message on errors.
int open_extraction(const NativeString& directory, const NativeString& image_path,
                    const FileIdentity& image, Extraction* extraction, std::FILE* errors);

void close_extraction(Extraction* extraction);

// Writes nothing more: the file of the node being read is removed unwritten, and no node after
// it is extracted. For an image that changed while it was read.
void stop_extraction(Extraction* extraction);

// Starts the file of a node whose descriptor passed verification and whose name can be written.
// Its file name is chosen before a byte is written, so that a file already there under that name
// lends the new one its permissions from the start (replace_file.h, Earlier::RENAMED_OVER).
void begin_node_file(Extraction* extraction, const ImageNode& node);

// Appends the next length bytes of the node's payload, decrypted.
void write_node_file(Extraction* extraction, const std::uint8_t* bytes, std::size_t length);

// Completes the node's file once its payload is read: it is renamed into place when the node
// passed verification (report's problems and its checksum) and its name is a node name on this
// platform (see node_name.h); otherwise it is removed, with any folder made for it, and a name
// that cannot be written becomes a problem in report, and so does a file that would replace the
// image, or a link to it, or the link IMAGE was named through, and a folder of its name that is a
// file or a link in the directory. Sets report->extracted_as.
// Returns INSPECT_OK, or INSPECT_FAILED with a message on errors when the file, or a folder for
// it, cannot be made or written: nothing more is written after that.
int end_node_file(Extraction* extraction, const ImageNode& node, NodeReport* report,
                  std::FILE* errors);
