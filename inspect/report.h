// What the inspector reports about one node and about the image, shared by the listing and the
// JSON document: the problems found, and each in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image_reader.h"
#include "key_chain.h"
#include "node_walk.h"

// Rules the inspector adds to those of the image format.
enum InspectRule {
  RULE_UNSAFE_NAME,   // --extract: a name that is no path of file names, or that this platform
                      // cannot hold (found is its length)
  RULE_IMAGE_ITSELF,  // --extract: a node whose file would be the image itself
  RULE_NOT_A_FOLDER,  // --extract: a folder of the node's name is something else in DIR
                      // (expected is the length of the name up to it, found a FolderBlock)
  RULE_MAX_SIZE,      // the image is longer than --max-size allows
};

// What stands where a folder of a node's name should be.
enum class FolderBlock {
  NONE,
  BY_FILE,  // a file, a FIFO or a device
  BY_LINK,  // a link, which is never followed
};

// One broken rule of the inspector's. For RULE_MAX_SIZE, which is no node's, offset is the first
// byte past the limit, expected the limit and found the image's size; node_index is unused.
struct InspectProblem {
  InspectRule rule;
  std::size_t node_index;
  std::uint64_t offset;
  std::uint64_t expected;
  std::uint64_t found;
};

// Problems of a node or of the image: the format's, in rule order, then the inspector's.
struct ProblemList {
  std::vector<ImageProblem> format;
  std::vector<InspectProblem> inspector;
};

std::size_t problem_count(const ProblemList& problems);

struct NodeReport {
  const ImageNode* node;
  ProblemList problems;
  bool extracting;                   // --extract was given
  std::string extracted_as;          // the file name written in the directory, or empty
  KeyDraw key_draw = KEY_NOT_DRAWN;  // what its key is to the firmware keys before it
  std::string sha256 = "";           // of the file the device gets, once read whole, when asked
  bool long_listing = false;         // --long: the listing shows sha256
};

// A problem in words.
struct ProblemText {
  const char* rule;      // a short identifier, "checksum", "node_size", ...
  std::string field;     // what was checked
  std::string expected;  // what the rule asks for
  std::string found;     // what the image holds
  std::string text;      // "PLACE: FIELD: expected E, found F" and any consequence
};

// Describes problem; descriptor is the node's, or nullptr for a problem of no node.
ProblemText describe_problem(const ImageProblem& problem, const NodeDescriptor* descriptor);
ProblemText describe_problem(const InspectProblem& problem, const NodeDescriptor* descriptor);

// "node I at offset O": where a message about one node points.
std::string node_place(std::size_t index, std::uint64_t offset);

// Why a file that changed while it was read cannot be read: "it ended after R of its M bytes"
// when it yielded only read of the measured bytes, "it grew beyond its M bytes" when it yielded
// more, CHANGED_WHILE_READ when it was written meanwhile.
std::string ended_early(std::uint64_t read, std::uint64_t measured);
std::string grew(std::uint64_t measured);
constexpr char CHANGED_WHILE_READ[] = "it changed while it was read";

// Why a walk over an image of size bytes did not complete, in those words or the system's.
std::string walk_failure(const WalkResult& walked, std::uint64_t size);
