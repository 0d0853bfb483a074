#include "driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "corvane_texts.h"
#include "node_bytes.h"
#include "node_descriptor.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

// The clock and the variable the driver is given, and how often it asked each.
std::uint32_t clock_time = 0;
int clock_reads = 0;
const char* variable = nullptr;
int variable_reads = 0;

std::uint32_t fixed_clock() {
  ++clock_reads;
  return clock_time;
}

const char* fixed_variable() {
  ++variable_reads;
  return variable;
}

const std::string FIRMWARE = "firmware";

// app.bin packed alone under key: the whole console text of the run and the package.
std::string firmware_run(const std::uint32_t key) {
  return CREATED + firmware_lines("app.bin", FIRMWARE.size(), key) +
         closing(node_bytes("upgrade", FIRMWARE, NODE_FLAG_UPGRADE, key).size());
}

std::string firmware_package(const std::uint32_t key) {
  return node_bytes("upgrade", FIRMWARE, NODE_FLAG_UPGRADE, key);
}

struct Case {
  const char* title;
  std::vector<std::string> arguments;
  const char* variable;  // SOURCE_DATE_EPOCH, or nullptr when unset
  std::string console;   // all the run wrote on the console it was given
  int status;
  std::string package;  // package.img afterwards, "<missing>" when none was made
  int clock_reads;      // how often the run asked the clock
  int variable_reads;   // and the variable
};

void PrintTo(const Case& c, std::ostream* const out) {
  *out << c.title;
}

// The clock reads 1700000000, whose first key is 0x6F2E0403; seed 1 draws 0x00294823 first.
const Case CASES[] = {
    {"no input: the usage", {}, "1", BANNER + USAGE, EXIT_USAGE, "<missing>", 0, 0},
    {"help: the usage and the notes, nothing packed",
     {"app.bin", "--help"},
     "1",
     BANNER + USAGE + HELP_NOTES,
     EXIT_OK,
     "<missing>",
     0,
     0},
    {"version: the banner alone", {"--version", "-h"}, "1", BANNER, EXIT_OK, "<missing>", 0, 0},
    {"the variable seeds the keys",
     {"app.bin"},
     "1",
     firmware_run(0x00294823),
     EXIT_OK,
     firmware_package(0x00294823),
     0,
     1},
    {"the clock seeds them when the variable is unset",
     {"app.bin"},
     nullptr,
     firmware_run(0x6F2E0403),
     EXIT_OK,
     firmware_package(0x6F2E0403),
     1,
     1},
    {"and when it is empty",
     {"app.bin"},
     "",
     firmware_run(0x6F2E0403),
     EXIT_OK,
     firmware_package(0x6F2E0403),
     1,
     1},
    {"a variable that is no whole seconds: nothing packed",
     {"app.bin"},
     "17e8\x1b[2J",
     BANNER + "Can NOT use SOURCE_DATE_EPOCH \"17e8\\x1b[2J\": expected whole seconds since 1970 "
              "!\r\n",
     EXIT_BAD_SOURCE_DATE_EPOCH,
     "<missing>",
     0,
     1},
};

// One run of the driver in a scratch folder, its console a file of the test's.
class Driver : public ScratchTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    previous = fs::current_path();
    fs::current_path(scratch);
    write_file("app.bin", FIRMWARE);
    clock_time = 1700000000;
    clock_reads = 0;
    variable_reads = 0;
  }
  void TearDown() override {
    fs::current_path(previous);
    ScratchTest::TearDown();
  }

  // Runs the driver on arguments; returns its status, and what it wrote in printed.
  int run_driver(const std::vector<std::string>& arguments, std::string* const printed) {
    std::vector<NativeString> inputs;
    for (const std::string& argument : arguments) inputs.push_back(native_name(argument));
    std::FILE* const console = std::tmpfile();
    EXPECT_NE(nullptr, console);
    if (console == nullptr) return -100;
    const int status = run(console, inputs, fixed_clock, fixed_variable);
    *printed = stream_contents(console);
    return status;
  }

  fs::path previous;
};

TEST_P(Driver, WritesTheRunOnTheConsoleItIsGiven) {
  const Case& c = GetParam();
  variable = c.variable;
  std::string printed;
  EXPECT_EQ(c.status, run_driver(c.arguments, &printed));
  EXPECT_EQ(c.console, printed);
  EXPECT_EQ(c.package, read_file(scratch / "package.img"));
  EXPECT_EQ(c.clock_reads, clock_reads);
  EXPECT_EQ(c.variable_reads, variable_reads);
}

INSTANTIATE_TEST_SUITE_P(Run, Driver, ::testing::ValuesIn(CASES), title_as_test_name<Case>);

// A package that cannot be made is a failed run, said on the console; whatever is at the name
// stays.
TEST_F(Driver, ReportsAPackageThatCannotBeMade) {
  fs::create_directory(scratch / "package.img");
  variable = "1";
  std::string printed;
  EXPECT_EQ(EXIT_PACKAGE_FAILED, run_driver({"app.bin"}, &printed));
  EXPECT_EQ(BANNER + "Can NOT create output file package.img !\r\n", printed);
  EXPECT_TRUE(fs::is_directory(scratch / "package.img"));
}

}  // namespace
