#include "extract.h"

#include <cinttypes>

#include "inspect_status.h"
#include "inspect_text.h"
#include "node_name.h"
#include "platform.h"
#include "shown_text.h"

namespace {

// Only node names are written: a path of file names, none of which leads out of the directory.
bool can_write_name(const std::string& name) {
  return check_node_name(name) == STATUS_OK;
}

// The last part of a file name: the file's name in its folder.
std::string leaf_of(const std::string& file_name) {
  const std::string::size_type slash = file_name.rfind('/');
  return slash == std::string::npos ? file_name : file_name.substr(slash + 1);
}

std::pair<std::uint64_t, std::uint64_t> key_of(const FileIdentity& identity) {
  return {identity.volume, identity.index};
}

// The folder the node's file goes in: the last of its folders, or the directory itself.
const ReplaceDirectory& node_directory(const Extraction& extraction) {
  return extraction.folders.empty() ? extraction.directory : extraction.folders.back().directory;
}

void drop_file(Extraction* const extraction) {
  if (extraction->writing) discard_replacement(node_directory(*extraction), &extraction->file);
  extraction->writing = false;
}

// Lets go of the node's folders, the deepest first; with remove_made, those made for it go too,
// when nothing was put in them meanwhile.
void close_folders(Extraction* const extraction, const bool remove_made) {
  std::vector<NodeFolder>& folders = extraction->folders;
  while (!folders.empty()) {
    const NodeFolder folder = folders.back();
    folders.pop_back();
    close_replace_directory(folder.directory);
    if (remove_made && folder.made) remove_empty_folder(node_directory(*extraction), folder.name);
  }
}

// Opens, or makes, the folders of the node called name, each in the one before, so that no link
// on the way is followed. Returns PLATFORM_OK; PLATFORM_NOT_A_FOLDER or PLATFORM_LINK with
// extraction->blocked_length set; or PLATFORM_FAILED with extraction->node_failure set.
int open_folders(Extraction* const extraction, const std::string& name) {
  const std::vector<std::string> parts = node_name_parts(name);
  std::size_t length = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    length += (i == 0 ? 0 : 1) + parts[i].size();
    NodeFolder folder{{}, parts[i], false};
    int error = 0;
    const int opened = open_replace_folder(node_directory(*extraction), parts[i], &folder.directory,
                                           &folder.made, &error);
    if (opened == PLATFORM_FAILED) extraction->node_failure = error_reason(error);
    if (opened != PLATFORM_OK) {
      extraction->blocked_length = length;
      return opened;
    }
    extraction->folders.push_back(folder);
  }
  return PLATFORM_OK;
}

// True when replacing the entry there, in the node's folder, whose own identity is itself, would
// take the user's image or a name of it away: it is the image, a link that leads to it, or the
// link it was named by.
bool holds_image(const Extraction& extraction, const std::string& there,
                 const FileIdentity& itself) {
  FileIdentity target;
  return is_same_file(itself, extraction.image) ||
         (extraction.image_named_by_link && is_same_file(itself, extraction.image_link)) ||
         (query_entry_target_identity(node_directory(extraction), there, &target) == PLATFORM_OK &&
          is_same_file(target, extraction.image));
}

// Takes the next file name for the node called name, passing over a name that reaches a file
// this run has written already, or a folder it wrote one in; extraction->node_names says which.
// Returns false when the name holds the image.
bool choose_file_name(Extraction* const extraction, const std::string& name) {
  NodeNames& node_names = extraction->node_names;
  node_names.next_suffix = extraction->names.next_suffixes[folded_name(name)];
  node_names.taken.push_back(take_file_name(name, &extraction->names));
  FileIdentity there;
  while (query_entry_identity(node_directory(*extraction), leaf_of(node_names.taken.back()),
                              &there) == PLATFORM_OK) {
    if (holds_image(*extraction, leaf_of(node_names.taken.back()), there)) return false;
    if (extraction->written.count(key_of(there)) == 0) return true;
    node_names.taken.push_back(take_file_name(name, &extraction->names));
  }
  return true;
}

// Gives back the names taken for a node that is not extracted after all.
void give_back_names(Extraction* const extraction, const std::string& name) {
  NodeNames& node_names = extraction->node_names;
  if (node_names.taken.empty()) return;
  for (const std::string& taken : node_names.taken) {
    extraction->names.taken.erase(folded_name(taken));
  }
  extraction->names.next_suffixes[folded_name(name)] = node_names.next_suffix;
  node_names.taken.clear();
}

// Counts the node's folders among what this run has written, so that a later node named as one
// of them is written beside it rather than fail to replace it.
void keep_folders(Extraction* const extraction) {
  for (const NodeFolder& folder : extraction->folders) {
    FileIdentity identity;
    if (identify_file(folder.directory.handle, &identity) == PLATFORM_OK) {
      extraction->written.insert(key_of(identity));
    }
  }
}

}  // namespace

std::string take_file_name(const std::string& name, FileNames* const names) {
  const std::string key = folded_name(name);
  std::size_t& suffix = names->next_suffixes[key];
  // Counting on from the last suffix given keeps a thousand nodes of one name from retrying the
  // names before them.
  std::string candidate = suffix == 0 ? name : name + "." + std::to_string(suffix);
  while (!names->taken.insert(folded_name(candidate)).second) {
    candidate = name + "." + std::to_string(++suffix);
  }
  ++suffix;
  return candidate;
}

int open_extraction(const NativeString& directory, const NativeString& image_path,
                    const FileIdentity& image, Extraction* const extraction,
                    std::FILE* const errors) {
  *extraction = Extraction{};
  extraction->directory_name = shown_path(directory);
  extraction->image = image;
  extraction->image_named_by_link =
      identify_link(image_path, &extraction->image_link) == PLATFORM_OK;
  int error = 0;
  if (open_replace_directory(directory, true, &extraction->directory, &error) != PLATFORM_OK) {
    print_message(errors, "cannot create directory " + extraction->directory_name + ": " +
                              shown_text(error_reason(error)));
    return INSPECT_FAILED;
  }
  return INSPECT_OK;
}

void close_extraction(Extraction* const extraction) {
  drop_file(extraction);
  close_folders(extraction, true);
  close_replace_directory(extraction->directory);
}

void stop_extraction(Extraction* const extraction) {
  drop_file(extraction);
  extraction->failed = true;
}

void begin_node_file(Extraction* const extraction, const ImageNode& node) {
  extraction->writing = false;
  extraction->node_failed = false;
  extraction->holds_image = false;
  extraction->blocked = FolderBlock::NONE;
  extraction->node_names.taken.clear();
  const std::string name = name_bytes(node.descriptor.name);
  // A node that is already known not to be extracted costs no file, and takes no name.
  if (extraction->failed || node.problem_count != 0 || !can_write_name(name)) return;
  switch (open_folders(extraction, name)) {
    case PLATFORM_OK:
      break;
    case PLATFORM_NOT_A_FOLDER:
      extraction->blocked = FolderBlock::BY_FILE;
      return;
    case PLATFORM_LINK:
      extraction->blocked = FolderBlock::BY_LINK;
      return;
    default:
      extraction->node_failed = true;
      return;
  }
  if (!choose_file_name(extraction, name)) {
    extraction->holds_image = true;
    return;
  }
  if (create_replacement(node_directory(*extraction), leaf_of(extraction->node_names.taken.back()),
                         Earlier::RENAMED_OVER, &extraction->file) == PLATFORM_OK) {
    extraction->writing = true;
  } else {
    extraction->node_failed = true;
    extraction->node_failure = error_reason(extraction->file.error);
  }
}

void write_node_file(Extraction* const extraction, const std::uint8_t* const bytes,
                     const std::size_t length) {
  if (!extraction->writing || extraction->node_failed) return;
  if (write_to_file(extraction->file.handle, bytes, length) != PLATFORM_OK) {
    extraction->node_failed = true;
    extraction->node_failure = system_reason();
  }
}

int end_node_file(Extraction* const extraction, const ImageNode& node, NodeReport* const report,
                  std::FILE* const errors) {
  const std::string name = name_bytes(node.descriptor.name);
  const bool verified =
      problem_count(report->problems) == 0 && node.checksum_result == CHECKSUM_MATCHES;
  const bool writable = can_write_name(name);
  if (verified && !writable) {
    report->problems.inspector.push_back(
        {RULE_UNSAFE_NAME, node.index, node.offset, 0, name.size()});
  }
  if (!verified || !writable || extraction->failed) {
    drop_file(extraction);
    give_back_names(extraction, name);
    close_folders(extraction, true);
    return INSPECT_OK;
  }
  if (extraction->blocked != FolderBlock::NONE) {
    report->problems.inspector.push_back({RULE_NOT_A_FOLDER, node.index, node.offset,
                                          extraction->blocked_length,
                                          static_cast<std::uint64_t>(extraction->blocked)});
    close_folders(extraction, true);
    return INSPECT_OK;
  }
  if (extraction->holds_image) {
    report->problems.inspector.push_back(
        {RULE_IMAGE_ITSELF, node.index, node.offset, 0, name.size()});
    close_folders(extraction, true);
    return INSPECT_OK;
  }
  // The name the node would have been written under, when no folder for it could be made.
  const std::string file_name =
      extraction->node_names.taken.empty() ? name : extraction->node_names.taken.back();
  if (!extraction->node_failed) {
    // Committing closes the file, and removes it when it fails. Extracted files are not flushed
    // to the disk one by one: they are copies of what the image still holds, and a flush per
    // node would make an image of thousands of small nodes wait for the disk thousands of times.
    // Each appears whole or not at all all the same; after a power cut the last ones may be
    // empty or missing, and extracting again gives them back.
    extraction->writing = false;
    if (commit_replacement(node_directory(*extraction), &extraction->file, leaf_of(file_name),
                           Durability::CACHED, CommitEnd::GO_ON) == PLATFORM_OK) {
      extraction->written.insert(key_of(extraction->file.identity));
      keep_folders(extraction);
      close_folders(extraction, false);
      report->extracted_as = file_name;
      return INSPECT_OK;
    }
    extraction->node_failure = error_reason(extraction->file.error);
  }
  drop_file(extraction);
  close_folders(extraction, true);
  extraction->failed = true;
  print_message(errors, node_place(node.index, node.offset) + ": cannot write " +
                            shown_text(file_name, Shown::READ_BACK) + " in " +
                            extraction->directory_name + ": " +
                            shown_text(extraction->node_failure));
  return INSPECT_FAILED;
}
