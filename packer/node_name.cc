#include "node_name.h"

#include "node_descriptor.h"
#include "platform.h"

PackStatus check_node_name(const std::string& name) {
  // A device looks its files up by name, so a name that does not fit is refused, not cut.
  if (name.size() > NODE_NAME_MAX_LENGTH) return STATUS_NAME_TOO_LONG;
  if (name.empty() || name == "." || name == "..") return STATUS_NAME_NOT_A_FILE;
  // A part that is empty, "." or ".." would name the root, the folder itself or the one above it,
  // on the device and when extracted: no file under the package's root.
  for (const std::string& part : node_name_parts(name)) {
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos ||
        !can_hold_file_name(part)) {
      return STATUS_NAME_NOT_A_WINDOWS_FILE;
    }
  }
  return STATUS_OK;
}

std::vector<std::string> node_name_parts(const std::string& name) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (std::string::size_type slash; (slash = name.find('/', start)) != std::string::npos;
       start = slash + 1) {
    parts.push_back(name.substr(start, slash - start));
  }
  parts.push_back(name.substr(start));
  return parts;
}
