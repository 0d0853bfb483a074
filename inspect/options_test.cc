/*
 * Checks parse_options and parse_size against tables of cases. Each case gives the arguments after
 * the program's path, converted with native_name, and the action, error text and fields expected.
 * The first table covers the GNU conventions, --against, --diff and the escaping of bytes in
 * errors; the second covers the output forms --markdown and --html; the third covers the size
 * syntax and its bounds.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a command line gives, with names as the test writes them.
struct Parsed {
  bool json;
  bool extract;
  std::string directory;
  // So no case can expect an explicit size of 0; the check below compares has_max_size with
  // max_size != 0.
  std::uint64_t max_size;           // 0: not given
  std::string image;                // or OLD
  std::vector<std::string> inputs;  // empty: no --against
  // These defaults let cases without --diff leave out the last two fields.
  bool diff = false;
  std::string new_image = "";
};

struct Case {
  std::vector<std::string> arguments;  // after the program's path
  OptionsAction action;
  Parsed parsed;      // when the action is OPTIONS_INSPECT
  std::string error;  // when it is OPTIONS_INVALID
};

// After "--" the next argument is IMAGE, or OLD and NEW with --diff, whatever it looks like; only
// --against may follow, so --json there is an unexpected argument. --diff may also come after its
// images, since how many are wanted is known only at the end.
TEST(ParseOptions, FollowsTheGnuConventionsUpToAgainst) {
  // Short options in a cluster are read left to right. -hV returns help and -Vx returns version
  // before x is met, while -xV fails on x and its error shows the whole argument. The first
  // refusal ends the reading, so --bogus before --help is an error. A value is taken whatever it
  // looks like, as --extract --json shows, and after --against every argument is an input, options
  // and an empty one included.
  const Case cases[] = {
      {{"package.img"}, OPTIONS_INSPECT, {false, false, "", 0, "package.img", {}}, ""},
      {{"--json", "--extract", "out", "p.img"},
       OPTIONS_INSPECT,
       {true, true, "out", 0, "p.img", {}},
       ""},
      {{"p.img", "--json", "--extract=out"},
       OPTIONS_INSPECT,
       {true, true, "out", 0, "p.img", {}},
       ""},
      // A value is taken whatever it looks like, and "=" only splits at its first.
      {{"--extract", "--json", "p.img"},
       OPTIONS_INSPECT,
       {false, true, "--json", 0, "p.img", {}},
       ""},
      {{"--extract=a=b", "p.img"}, OPTIONS_INSPECT, {false, true, "a=b", 0, "p.img", {}}, ""},
      {{"--ext", "out", "--j", "p.img"}, OPTIONS_INSPECT, {true, true, "out", 0, "p.img", {}}, ""},
      {{"-"}, OPTIONS_INSPECT, {false, false, "", 0, "-", {}}, ""},
      {{"--max-size", "64K", "p.img"}, OPTIONS_INSPECT, {false, false, "", 65536, "p.img", {}}, ""},
      {{"p.img", "--max-size=3M"}, OPTIONS_INSPECT, {false, false, "", 3145728, "p.img", {}}, ""},
      {{"--json", "p.img", "--against", "app.bin", "assets"},
       OPTIONS_INSPECT,
       {true, false, "", 0, "p.img", {"app.bin", "assets"}},
       ""},
      // As corvane takes them: options and even a second --against are inputs here.
      {{"p.img", "--against", "--help", "--against", "-x", ""},
       OPTIONS_INSPECT,
       {false, false, "", 0, "p.img", {"--help", "--against", "-x", ""}},
       ""},
      // "--" makes the next argument IMAGE; --against may still follow it.
      {{"--", "-x.img"}, OPTIONS_INSPECT, {false, false, "", 0, "-x.img", {}}, ""},
      {{"--json", "--", "--json", "--against", "a"},
       OPTIONS_INSPECT,
       {true, false, "", 0, "--json", {"a"}},
       ""},
      {{"p.img", "--", "--against", "-a"},
       OPTIONS_INSPECT,
       {false, false, "", 0, "p.img", {"-a"}},
       ""},
      {{"--json", "--help"}, OPTIONS_HELP, {}, ""},
      {{"p.img", "-h"}, OPTIONS_HELP, {}, ""},
      {{"-hV"}, OPTIONS_HELP, {}, ""},
      {{"-V", "p.img"}, OPTIONS_VERSION, {}, ""},
      {{"p.img", "--vers"}, OPTIONS_VERSION, {}, ""},
      {{"--bogus", "--help"}, OPTIONS_INVALID, {}, "unknown option --bogus"},
      {{}, OPTIONS_INVALID, {}, "no IMAGE given"},
      {{"--json", "--"}, OPTIONS_INVALID, {}, "no IMAGE given"},
      {{"-j", "p.img"}, OPTIONS_INVALID, {}, "unknown option -j"},
      {{"-Vx"}, OPTIONS_VERSION, {}, ""},
      {{"-xV", "p.img"}, OPTIONS_INVALID, {}, "unknown option -xV"},
      {{"p.img", "--list=all"}, OPTIONS_INVALID, {}, "unknown option --list=all"},
      {{"--json=yes", "p.img"}, OPTIONS_INVALID, {}, "--json takes no value"},
      {{"p.img", "--against=a"}, OPTIONS_INVALID, {}, "--against takes no value"},
      {{"--extract"}, OPTIONS_INVALID, {}, "--extract needs a directory"},
      {{"--extract=", "p.img"}, OPTIONS_INVALID, {}, "--extract needs a directory"},
      {{"--extract", "a", "--extract", "b", "p.img"}, OPTIONS_INVALID, {}, "--extract given twice"},
      {{"p.img", "--max-size"}, OPTIONS_INVALID, {}, "--max-size needs a number of bytes"},
      {{"--max-size", "1K", "p.img", "--max-size", "1K"},
       OPTIONS_INVALID,
       {},
       "--max-size given twice"},
      {{"--max-size", "1.5K", "p.img"},
       OPTIONS_INVALID,
       {},
       "--max-size 1.5K: expected a number of bytes, optionally followed by K, M or G"},
      {{"--max-size=16777216T", "p.img"},
       OPTIONS_INVALID,
       {},
       "--max-size 16777216T: expected a number of bytes, optionally followed by K, M or G"},
      {{"--max-size", "17179869184G", "p.img"},
       OPTIONS_INVALID,
       {},
       "--max-size 17179869184G: more than 18446744073709551615 bytes"},
      {{"p.img", "--against"}, OPTIONS_INVALID, {}, "--against needs at least one FILE_OR_DIR"},
      {{"--against", "a", "p.img"}, OPTIONS_INVALID, {}, "--against comes after IMAGE"},
      {{"p.img", "q.img"}, OPTIONS_INVALID, {}, "unexpected argument q.img after IMAGE"},
      {{"--", "p.img", "--json"}, OPTIONS_INVALID, {}, "unexpected argument --json after IMAGE"},
      // No byte of an argument reaches the terminal raw.
      {{"p.img", "\x1b]0;x\a"},
       OPTIONS_INVALID,
       {},
       "unexpected argument \\x1b]0;x\\x07 after IMAGE"},
      {{"-\x1b", "p.img"}, OPTIONS_INVALID, {}, "unknown option -\\x1b"},
      // --diff takes OLD and NEW wherever it stands, and --json alone beside it.
      {{"--diff", "old.img", "new.img"},
       OPTIONS_INSPECT,
       {false, false, "", 0, "old.img", {}, true, "new.img"},
       ""},
      {{"old.img", "--json", "new.img", "--diff"},
       OPTIONS_INSPECT,
       {true, false, "", 0, "old.img", {}, true, "new.img"},
       ""},
      {{"--di", "-", "--", "-new.img"},
       OPTIONS_INSPECT,
       {false, false, "", 0, "-", {}, true, "-new.img"},
       ""},
      {{"--diff", "--", "--json", "-"},
       OPTIONS_INSPECT,
       {false, false, "", 0, "--json", {}, true, "-"},
       ""},
      {{"--diff", "old.img"}, OPTIONS_INVALID, {}, "--diff needs OLD and NEW"},
      {{"--diff"}, OPTIONS_INVALID, {}, "--diff needs OLD and NEW"},
      {{"--diff", "a", "b", "c"}, OPTIONS_INVALID, {}, "unexpected argument c after NEW"},
      {{"--diff", "--", "a", "b", "--json"},
       OPTIONS_INVALID,
       {},
       "unexpected argument --json after NEW"},
      {{"--diff", "a", "b", "--against", "x"}, OPTIONS_INVALID, {}, "--diff excludes --against"},
      {{"--diff", "--", "a", "b", "--against", "x"},
       OPTIONS_INVALID,
       {},
       "--diff excludes --against"},
      {{"--extract", "out", "--diff", "a", "b"}, OPTIONS_INVALID, {}, "--diff excludes --extract"},
      // Each image longer than the budget is a problem, and the size reports say what is left.
      {{"a", "b", "--diff", "--max-size=1K"},
       OPTIONS_INSPECT,
       {false, false, "", 1024, "a", {}, true, "b"},
       ""},
      {{"--long", "--diff", "a", "b"}, OPTIONS_INVALID, {}, "--diff excludes --long"},
      {{"--diff", "-", "-"},
       OPTIONS_INVALID,
       {},
       "--diff reads standard input once: not as both OLD and NEW"},
      {{"p.img", "q.img", "--against", "a"},
       OPTIONS_INVALID,
       {},
       "unexpected argument q.img after IMAGE"},
      {{"--diff=x", "a", "b"}, OPTIONS_INVALID, {}, "--diff takes no value"},
  };
  for (const Case& c : cases) {
    std::vector<NativeString> arguments;
    std::string trace;
    for (const std::string& argument : c.arguments) {
      arguments.push_back(native_name(argument));
      // The brackets make an empty argument visible as [] in a failure's trace.
      trace += " [" + argument + "]";
    }
    SCOPED_TRACE(trace);
    InspectOptions options;
    std::string error;
    // ASSERT returns from the test at the first wrong action, so the cases after it go unchecked
    // until it passes.
    ASSERT_EQ(c.action, parse_options(arguments, &options, &error));
    // error starts empty, so a line that is taken or asks for help or version must leave it
    // unwritten.
    EXPECT_EQ(c.error, error);
    // Help and version give no options to check.
    if (c.action != OPTIONS_INSPECT) continue;
    const Parsed& expected = c.parsed;
    EXPECT_EQ(expected.json, options.json);
    EXPECT_EQ(expected.extract, options.extract);
    EXPECT_EQ(native_name(expected.directory), options.directory);
    // max_size is compared only when has_max_size is set.
    EXPECT_EQ(expected.max_size != 0, options.has_max_size);
    if (options.has_max_size) {
      EXPECT_EQ(expected.max_size, options.max_size);
    }
    EXPECT_EQ(native_name(expected.image), options.image);
    // against must be set exactly when inputs are expected.
    EXPECT_EQ(!expected.inputs.empty(), options.against);
    std::vector<NativeString> inputs;
    for (const std::string& input : expected.inputs) inputs.push_back(native_name(input));
    EXPECT_EQ(inputs, options.inputs);
    EXPECT_EQ(expected.diff, options.diff);
    EXPECT_EQ(native_name(expected.new_image), options.new_image);
  }
}

TEST(ParseOptions, TakesOneFormForStandardOutputAndAPageBeside) {
  struct FormCase {
    std::vector<std::string> arguments;
    std::string error;  // "" when taken
    bool markdown;
    std::string html;  // "": no page
  };
  // --h names both --html and --help, and --ma names both --markdown and --max-size, so each is
  // refused as unknown. --cat is checked before the other forms, so beside --markdown or --html
  // its error is the one given. --json and --long are taken beside --html, which writes a page and
  // not standard output.
  const FormCase cases[] = {
      {{"--markdown", "p.img"}, "", true, ""},
      {{"p.img", "--html", "r.html"}, "", false, "r.html"},
      {{"--html=r.html", "--markdown", "--max-size", "64K", "p.img"}, "", true, "r.html"},
      {{"--json", "--html", "r.html", "p.img"}, "", false, "r.html"},
      {{"--long", "--html", "r.html", "p.img"}, "", false, "r.html"},
      {{"--markdown", "--html", "r.html", "--diff", "a", "b"}, "", true, "r.html"},
      {{"--html", "r.html", "p.img", "--against", "x"}, "", false, "r.html"},
      // A prefix that names both is no option.
      {{"--h", "p.img"}, "unknown option --h", false, ""},
      {{"--ma", "p.img"}, "unknown option --ma", false, ""},
      {{"--markdown", "--json", "p.img"}, "--markdown excludes --json", false, ""},
      {{"--long", "--markdown", "p.img"}, "--markdown excludes --long", false, ""},
      {{"--markdown", "--cat", "a", "p.img"}, "--cat excludes --markdown", false, ""},
      {{"--html", "r.html", "--cat", "a", "p.img"}, "--cat excludes --html", false, ""},
      {{"--html", "-", "p.img"},
       "--html writes a file, not standard output: name the file",
       false,
       ""},
      {{"--html=", "p.img"}, "--html needs a file name", false, ""},
      {{"p.img", "--html"}, "--html needs a file name", false, ""},
      {{"--html", "a", "--html", "b", "p.img"}, "--html given twice", false, ""},
      {{"--markdown=yes", "p.img"}, "--markdown takes no value", false, ""},
  };
  for (const FormCase& c : cases) {
    std::vector<NativeString> arguments;
    std::string trace;
    for (const std::string& argument : c.arguments) {
      arguments.push_back(native_name(argument));
      trace += " [" + argument + "]";
    }
    SCOPED_TRACE(trace);
    InspectOptions options;
    std::string error;
    // Every case here either parses or is refused; none asks for help or version.
    EXPECT_EQ(c.error.empty() ? OPTIONS_INSPECT : OPTIONS_INVALID,
              parse_options(arguments, &options, &error));
    EXPECT_EQ(c.error, error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(c.markdown, options.markdown);
    // html is set exactly when a path is expected, and otherwise the path stays empty.
    EXPECT_EQ(!c.html.empty(), options.html);
    EXPECT_EQ(native_name(c.html), options.html_path);
  }
}

TEST(ParseSize, TakesBytesOrKibMibGib) {
  struct SizeCase {
    const char* text;
    SizeResult result;
    std::uint64_t bytes;
  };
  // 17179869183G is (2^34 - 1) * 2^30 = 2^64 - 2^30 = 18446744072635809792, the largest G value;
  // 17179869184G is 2^64 and too large. The suffix is looked for first, so 1k and 1KB leave a
  // non-digit among the digits and are malformed. 99999999999999999999999x is malformed rather
  // than too large, because the x makes the loop return before overflow is reported.
  const SizeCase cases[] = {
      {"0", SIZE_OK, 0},
      {"126976", SIZE_OK, 126976},
      {"007", SIZE_OK, 7},
      {"1K", SIZE_OK, 1024},
      {"64K", SIZE_OK, 65536},
      {"2M", SIZE_OK, 2097152},
      {"4G", SIZE_OK, 4294967296},
      {"18446744073709551615", SIZE_OK, 18446744073709551615u},
      {"17179869183G", SIZE_OK, 18446744072635809792u},
      {"18446744073709551616", SIZE_TOO_LARGE, 0},
      {"17179869184G", SIZE_TOO_LARGE, 0},
      {"99999999999999999999999K", SIZE_TOO_LARGE, 0},
      {"", SIZE_MALFORMED, 0},
      {"K", SIZE_MALFORMED, 0},
      {"-1", SIZE_MALFORMED, 0},
      {"+1", SIZE_MALFORMED, 0},
      {" 1", SIZE_MALFORMED, 0},
      {"1 ", SIZE_MALFORMED, 0},
      {"1.5K", SIZE_MALFORMED, 0},
      {"1k", SIZE_MALFORMED, 0},
      {"1KB", SIZE_MALFORMED, 0},
      {"1KiB", SIZE_MALFORMED, 0},
      {"0x10", SIZE_MALFORMED, 0},
      {"99999999999999999999999x", SIZE_MALFORMED, 0},
  };
  for (const SizeCase& c : cases) {
    // This is a value none of the cases parses to, so the check below sees whether a failed parse
    // wrote bytes.
    std::uint64_t bytes = 12345;
    EXPECT_EQ(c.result, parse_size(c.text, &bytes)) << c.text;
    EXPECT_EQ(c.result == SIZE_OK ? c.bytes : 12345u, bytes) << c.text;
  }
}

}  // namespace
