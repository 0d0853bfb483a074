// Test support: what a directory holds, to compare whole trees, or one folder, after a run.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// How file_tree shows what it finds.
struct TreeView {
  bool whole_tree = true;     // every folder below root too; false: root's own entries alone
  bool link_targets = false;  // a link as "<link to TARGET>" rather than "<link>"
  // A file's bytes as shown: read_file when null.
  std::string (*contents)(const std::filesystem::path& file) = nullptr;
  // When set, what follows each entry after a "|": its permissions and attributes, say.
  std::string (*metadata)(const std::filesystem::path& entry) = nullptr;
};

// The entries of root alone, as file_tree shows them.
inline constexpr TreeView ONE_LEVEL = {false, false, nullptr, nullptr};

// Every entry under root by relative path, "/" between names and each name as the tools' own
// listing gives it: a file's content, "<dir>" for a directory, "<link>" for a link (never
// followed), "<fifo>" for a FIFO and "<other>" for any other entry, none of them opened.
std::map<std::string, std::string> file_tree(const std::filesystem::path& root,
                                             const TreeView& view = {});

// The names in directory, in the order the system lists them ("." and ".." left out).
std::vector<std::string> listed_names(const std::filesystem::path& directory);
