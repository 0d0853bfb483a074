// Test support for the end-to-end runs of corvane-inspect: its exit statuses, its listing's
// headers, fixture bytes as its listing shows them, and when it says a package was made.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "byte_order.h"
#include "node_bytes.h"
#include "platform.h"

// Exit statuses, as a shell sees them.
constexpr int VALID = 0;
constexpr int PROBLEMS = 1;
constexpr int FAILED = 2;

inline const std::string HEADER =
    "index      offset  name             flag           size  checksum    check  key\n";
inline const std::string EXTRACT_HEADER =
    "index      offset  name             flag           size  checksum    check  key         "
    "extracted as\n";

inline std::string hex(const std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// The checksum field of a node's descriptor, as the listing shows it.
inline std::string stored_checksum(const std::string& node) {
  return hex(get_le32(reinterpret_cast<const std::uint8_t*>(&node[24])));
}

// image with the little-endian 32-bit number at offset set to value.
inline std::string with(std::string image, const std::size_t offset, const std::uint32_t value) {
  put_number(&image, offset, value);
  return image;
}

// A directory and a name in it, joined and printed as the tools do.
inline std::string joined(const std::string& directory, const std::string& name) {
  return narrow_name(join_path(native_name(directory), native_name(name)));
}

// A seed of session keys and its time in UTC.
struct SeedTime {
  std::uint32_t seed;
  const char* utc;  // "YYYY-MM-DD HH:MM:SS"
};

// Every seed that draws 0x00294823 (the first key of seed 1), which most fixtures use, and every
// seed that draws 0x6F2E0403 (of 1700000000) first.
inline const std::vector<SeedTime> SEEDS_OF_KEY = {
    {1, "1970-01-01 00:00:01"},          {591766392, "1988-10-02 03:33:12"},
    {889696597, "1998-03-12 09:56:37"},  {2147483649, "2038-01-19 03:14:09"},
    {2739250040, "2056-10-20 06:47:20"}, {3037180245, "2066-03-30 13:10:45"}};
inline const std::vector<SeedTime> SEEDS_OF_1700000000 = {{1700000000, "2023-11-14 22:13:20"},
                                                          {1997930205, "2033-04-24 04:36:45"},
                                                          {3847483648, "2091-12-03 01:27:28"},
                                                          {4145413853, "2101-05-13 07:50:53"}};

// seeds (ascending) the likeliest first as the test runs: those not later than now, the most
// recent first, then the others, the soonest first. Which seeds are past moves with the clock;
// the seeds and their times do not.
inline std::vector<SeedTime> likeliest_first(const std::vector<SeedTime>& seeds) {
  const std::int64_t now = std::time(nullptr);
  std::vector<SeedTime> ordered;
  for (auto seed = seeds.rbegin(); seed != seeds.rend(); ++seed) {
    if (seed->seed <= now) ordered.push_back(*seed);
  }
  for (const SeedTime& seed : seeds) {
    if (seed.seed > now) ordered.push_back(seed);
  }
  return ordered;
}

// The listing's line for a package whose keys exactly seeds (ascending) draw.
inline std::string made_line(const std::vector<SeedTime>& seeds) {
  const std::int64_t now = std::time(nullptr);
  const std::vector<SeedTime> ordered = likeliest_first(seeds);
  const bool past = !ordered.empty() && ordered[0].seed <= now;
  std::string line = past ? "made at " : "made in the future: ";
  for (std::size_t i = 0; i < ordered.size() && (!past || ordered[i].seed <= now); ++i) {
    if (i > 0) line += " or ";
    line += std::string(ordered[i].utc) +
            " UTC (SOURCE_DATE_EPOCH=" + std::to_string(ordered[i].seed) + ")";
  }
  return line + "\n";
}

inline const std::string NOT_ONE_RUN = "the session keys are not those of one corvane run\n";

// The notes on packages that are surely mistakes, as the listing gives them.
inline const std::string NO_FIRMWARE = "note: the package holds no firmware node\n";
inline const std::string NO_NODE = "note: the package holds no node\n";
inline std::string firmware_nodes_note(const std::size_t count) {
  return "note: the package holds " + std::to_string(count) +
         " firmware nodes (corvane packs every input that ends in .bin as one)\n";
}

// The command that makes the nodes again with SEED: for a POSIX shell, or for cmd.exe on
// Windows, where the variable is set first (no space before &&, which would end up in its value).
inline std::string rebuild_command(const std::string& seed, const std::string& arguments) {
#ifdef _WIN32
  return "set SOURCE_DATE_EPOCH=" + seed + "&& corvane " + arguments;
#else
  return "SOURCE_DATE_EPOCH=" + seed + " corvane " + arguments;
#endif
}

// The line of a package that matches its inputs, which corvane ARGUMENTS makes again with the
// likeliest of seeds, or with any when seeds is empty (no firmware).
inline std::string rebuild_line(const std::vector<SeedTime>& seeds, const std::string& arguments) {
  if (seeds.empty()) {
    return "rebuilt byte for byte by: corvane " + arguments +
           ", with any SOURCE_DATE_EPOCH or none (no firmware, no session key)\n";
  }
  return "rebuilt byte for byte by: " +
         rebuild_command(std::to_string(likeliest_first(seeds)[0].seed), arguments) + "\n";
}
