/*
 * Gives each test a directory of its own under the system's temporary directory, along with
 * helpers that move whole files and streams to and from strings.
 */
#include "scratch.h"

#include <fstream>
#include <iterator>
#include <random>

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE returns only from write_file, so its caller carries on after a failed write.
  ASSERT_TRUE(file.good()) << "cannot write " << path;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string stream_contents(std::FILE* const stream) {
  // The writer left the position at the end, so reading has to start again from the front.
  std::rewind(stream);
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
    text.append(buffer, got);
  }
  // The stream is closed here, so the caller must not use it again.
  std::fclose(stream);
  return text;
}

std::string varied_bytes(const std::size_t length, const std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(length, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

void ScratchTest::SetUp() {
  const ::testing::TestInfo* const test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("corvane-") + test->test_suite_name() + "-" + test->name();
  for (char& c : name) {
    // The names of parameterised tests contain '/', which would otherwise make nested directories.
    if (c == '/') c = '_';
  }
  // Another build's copy of the same test may be running at the same time: each run gets a
  // directory of its own.
  std::random_device entropy;
  for (;;) {
    scratch = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(entropy()));
    // create_directories returns false when the name is already taken, and the loop then draws
    // another number.
    if (std::filesystem::create_directories(scratch)) break;
  }
}

void ScratchTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}
