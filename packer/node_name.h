// The one rule for the names of nodes on this platform: the names corvane gives the nodes it
// packs are exactly the names corvane-inspect --against accepts and --extract writes as files, so
// a package corvane made here always extracts here, node for node.
//
// Everywhere a node name is at most 15 bytes, is not empty, "." or "..", and holds neither "/" nor
// "\" (the separators of either platform; the base name a node is named after never holds the
// platform's own). On Windows it must also be a name Windows holds as a file (see
// can_hold_file_name): no device name, no trailing dot or space, none of < > : " | ? * or a
// control byte, and text in the code page. The firmware node is always "upgrade", which every
// platform holds.
#pragma once

#include <string>

#include "status.h"

// Returns STATUS_OK when name is a node name on this platform, or why it is not:
// STATUS_NAME_TOO_LONG, STATUS_NAME_NOT_A_FILE (empty, "." or ".."), or
// STATUS_NAME_NOT_A_WINDOWS_FILE (a separator, or a name Windows cannot hold as a file).
PackStatus check_node_name(const std::string& name);
