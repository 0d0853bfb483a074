/*
 * Walks a directory with the platform's own listing, keys each entry by its path relative to root
 * in a sorted map, and shows it by symlink_status, so no link is followed and only a regular file
 * is read; listed_names keeps the system's order instead.
 */
#include "file_tree.h"

#include <gtest/gtest.h>

#include "platform.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

std::string shown_entry(const fs::path& path, const TreeView& view) {
  const fs::file_status status = fs::symlink_status(path);
  if (fs::is_symlink(status)) {
    return view.link_targets ? "<link to " + fs::read_symlink(path).generic_string() + ">"
                             : "<link>";
  }
  if (fs::is_directory(status)) return "<dir>";
  if (fs::is_fifo(status)) return "<fifo>";
  if (!fs::is_regular_file(status)) return "<other>";
  return view.contents != nullptr ? view.contents(path) : read_file(path);
}

void add_entries(const NativeString& directory, const std::string& prefix, const TreeView& view,
                 std::map<std::string, std::string>* const entries) {
  std::vector<NativeString> names;
  // ASSERT_EQ returns from this void function on failure and leaves the entries found so far.
  ASSERT_EQ(0, list_directory(directory, &names)) << narrow_name(directory);
  for (const NativeString& name : names) {
    const std::string narrow = narrow_name(name);
    // Skipped so that the walk neither recurses into the same folder nor climbs above root.
    if (narrow == "." || narrow == "..") continue;
    const fs::path path = join_path(directory, name);
    const std::string relative = prefix + narrow;
    const std::string shown = shown_entry(path, view);
    (*entries)[relative] = view.metadata != nullptr ? shown + "|" + view.metadata(path) : shown;
    // symlink_status keeps a link to a folder out of the descent, so a link loop cannot recurse.
    if (view.whole_tree && fs::is_directory(fs::symlink_status(path))) {
      add_entries(path.native(), relative + "/", view, entries);
    }
  }
}

}  // namespace

std::map<std::string, std::string> file_tree(const std::filesystem::path& root,
                                             const TreeView& view) {
  std::map<std::string, std::string> entries;
  add_entries(root.native(), "", view, &entries);
  return entries;
}

std::vector<std::string> listed_names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}
