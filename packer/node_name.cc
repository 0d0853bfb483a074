#include "node_name.h"

#include "node_descriptor.h"
#include "platform.h"

PackStatus check_node_name(const std::string& name) {
  // A device looks its files up by name, so a name that does not fit is refused, not cut.
  if (name.size() > NODE_NAME_MAX_LENGTH) return STATUS_NAME_TOO_LONG;
  if (name.empty() || name == "." || name == "..") return STATUS_NAME_NOT_A_FILE;
  if (name.find_first_of("/\\") != std::string::npos || !can_hold_file_name(name)) {
    return STATUS_NAME_NOT_A_WINDOWS_FILE;
  }
  return STATUS_OK;
}
