// corvane.exe and corvane-inspect.exe carry the version information that Explorer's Properties
// and a packager's tools show, and the application manifest that Windows reads when it starts
// them. Both are read back from the built executables through the calls Windows offers for them.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "scratch.h"
#include "version.h"

namespace {

// Where Windows looks for the manifest of a process it creates (RT_MANIFEST,
// CREATEPROCESS_MANIFEST_RESOURCE_ID).
constexpr WORD MANIFEST_TYPE = 24;
constexpr WORD PROCESS_MANIFEST = 1;

struct ExecutableCase {
  const char* title;
  const char* path;         // as this test, under Wine, reaches it
  const char* name;         // without ".exe"
  const char* description;  // the FileDescription
};

void PrintTo(const ExecutableCase& c, std::ostream* out) {
  *out << c.title;
}

std::wstring wide(const std::string& text) {
  const int size = static_cast<int>(text.size());
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, &result[0], size);
  result.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return result;
}

// The version information of the file path, empty when it has none.
std::vector<unsigned char> version_information(const std::string& path) {
  const std::wstring wide_path = wide(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(wide_path.c_str(), &ignored);
  std::vector<unsigned char> block(size);
  if (size == 0 || !GetFileVersionInfoW(wide_path.c_str(), 0, size, block.data())) block.clear();
  return block;
}

// The value of key in the US English, UTF-16 string table of block, "<missing>" without one;
// a character outside ASCII shows as '?'.
std::string version_string(std::vector<unsigned char>& block, const std::string& key) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring query = wide("\\StringFileInfo\\040904B0\\" + key);
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length)) return "<missing>";
  std::string text;
  for (const wchar_t* c = static_cast<const wchar_t*>(value); length > 0 && *c != L'\0';
       ++c, --length) {
    text += *c < 0x80 ? static_cast<char>(*c) : '?';
  }
  return text;
}

// The version numbers of CORVANE_VERSION as the fixed part of the version information holds
// them, two 16-bit numbers to a word: "2.2" is 0x00020002 and 0x00000000.
std::vector<DWORD> version_words() {
  std::uint32_t numbers[4] = {0, 0, 0, 0};
  std::size_t part = 0;
  for (const char* c = CORVANE_VERSION; *c != '\0' && part < 4; ++c) {
    if (*c == '.') {
      ++part;
    } else {
      numbers[part] = numbers[part] * 10 + static_cast<std::uint32_t>(*c - '0');
    }
  }
  return {(numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3]};
}

// The line of LICENSE that names the copyright holder.
std::string copyright_line() {
  const std::string licence = read_file(CORVANE_LICENSE_FILE);
  const std::size_t start = licence.find("Copyright (c) ");
  if (start == std::string::npos) return "<no copyright line in LICENSE>";
  return licence.substr(start, licence.find('\n', start) - start);
}

// The bytes of the process manifest of the file path, or a text in angle brackets saying why
// there are none.
std::string process_manifest(const std::string& path) {
  const HMODULE module = LoadLibraryExW(wide(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return "<cannot be loaded>";
  std::string bytes = "<no manifest>";
  const HRSRC resource =
      FindResourceW(module, MAKEINTRESOURCEW(PROCESS_MANIFEST), MAKEINTRESOURCEW(MANIFEST_TYPE));
  const HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
  const void* const data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data != nullptr) {
    bytes.assign(static_cast<const char*>(data), SizeofResource(module, resource));
  }
  FreeLibrary(module);
  return bytes;
}

class WindowsResources : public ::testing::TestWithParam<ExecutableCase> {};

TEST_P(WindowsResources, NameTheProjectItsVersionAndItsLicence) {
  const ExecutableCase& executable = GetParam();
  std::vector<unsigned char> block = version_information(executable.path);
  ASSERT_FALSE(block.empty()) << executable.path << " has no version information";

  const std::string name = executable.name;
  const struct {
    const char* key;
    std::string value;
  } strings[] = {
      {"FileVersion", CORVANE_VERSION},
      {"ProductVersion", CORVANE_VERSION},
      {"ProductName", "corvane"},
      {"FileDescription", executable.description},
      {"InternalName", name},
      {"OriginalFilename", name + ".exe"},
      {"CompanyName", "The corvane authors"},
      {"LegalCopyright", copyright_line() + "; MIT License"},
  };
  for (const auto& string : strings) {
    EXPECT_EQ(string.value, version_string(block, string.key)) << string.key;
  }

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
  ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), length);
  const VS_FIXEDFILEINFO& fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
  const std::vector<DWORD> words = version_words();
  EXPECT_EQ(0xFEEF04BDu, fixed.dwSignature);
  EXPECT_EQ(words, (std::vector<DWORD>{fixed.dwFileVersionMS, fixed.dwFileVersionLS}));
  EXPECT_EQ(words, (std::vector<DWORD>{fixed.dwProductVersionMS, fixed.dwProductVersionLS}));
  EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed.dwFileType);
  EXPECT_EQ(static_cast<DWORD>(VOS_NT_WINDOWS32), fixed.dwFileOS);

  // The table the strings above were read from: US English, UTF-16.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(4u, length);
  const WORD* const translation = static_cast<const WORD*>(value);
  EXPECT_EQ(0x0409, translation[0]);
  EXPECT_EQ(1200, translation[1]);
}

TEST_P(WindowsResources, CarryTheApplicationManifest) {
  const std::string manifest = process_manifest(GetParam().path);
  EXPECT_EQ(read_file(CORVANE_MANIFEST_FILE), manifest);
  // What the manifest is there for, so that an edit cannot drop it unseen.
  for (
      const char* declaration : {
          R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
          R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)",
          "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
          "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
          "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
      }) {
    EXPECT_NE(std::string::npos, manifest.find(declaration)) << declaration;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Executables, WindowsResources,
    ::testing::Values(
        ExecutableCase{"corvane", CORVANE_EXECUTABLE, "corvane",
                       "corvane: pack a firmware image and its assets into a package image"},
        ExecutableCase{"corvane_inspect", CORVANE_INSPECT_EXECUTABLE, "corvane-inspect",
                       "corvane-inspect: list, verify, check, date, extract and compare corvane "
                       "package images"}),
    title_as_test_name<ExecutableCase>);

}  // namespace
