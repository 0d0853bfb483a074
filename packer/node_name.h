// The one rule for the names of nodes on this platform: the names corvane gives the nodes it
// packs are names corvane-inspect --against accepts and --extract writes as files, so a package
// corvane made here always extracts here, node for node.
//
// Everywhere a node name is at most 15 bytes and is not empty, "." or "..". It is one part, or
// several joined by "/": a path under the package's root, as a path typed with forward slashes
// on Windows keeps it (the base name is cut at "\" alone there). Each part names a file: it is
// not empty, "." or "..", holds no "\", and on Windows is a name Windows holds as a file (see
// can_hold_file_name): no device name, no trailing dot or space, none of < > : " | ? * or a
// control byte, and text in the code page. corvane on POSIX never gives a node a name with
// parts, since its base name is cut at either separator there; --extract writes one, from a
// package made on Windows, as that path under its directory, on every platform. The firmware
// node is always "upgrade", which every platform holds.
#pragma once

#include <string>
#include <vector>

#include "status.h"

// Returns STATUS_OK when name is a node name on this platform, or why it is not:
// STATUS_NAME_TOO_LONG, STATUS_NAME_NOT_A_FILE (empty, "." or ".."), or
// STATUS_NAME_NOT_A_WINDOWS_FILE (a part that is empty, "." or "..", holds "\", or is a name
// Windows cannot hold as a file).
PackStatus check_node_name(const std::string& name);

// The parts of name between its slashes, in order: a single one for a name without "/".
std::vector<std::string> node_name_parts(const std::string& name);
