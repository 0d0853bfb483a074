// End-to-end runs of corvane-inspect's size reports: --markdown on standard output and the page
// of --html FILE, for the shipped example; the page appears whole or not at all, and never over
// an image being read. Exact standard output, standard error, exit status and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "console.h"
#include "inspect_e2e.h"
#include "scratch.h"
#include "system_words.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

// The SHA-256 digests the page must show for the example's app.bin and assets/config.txt.
// CONFIG_SHA256 is checked inside config.txt's own row; APP_SHA256 only has to appear somewhere on
// the page.
constexpr char APP_SHA256[] = "6a41f3470a73922afc938556c0e62b728ffa30fd54eaea2d82eee3d14e2dc64f";
constexpr char CONFIG_SHA256[] = "5c47f04d13a8e9ec151b895ce4b6d23b66d5d8be83446ce007e506fa020988fb";

// The dating line for a package packed with SOURCE_DATE_EPOCH=1700000000. It is shared by the
// Markdown, the page and both sides of --diff, since every package here is packed at that second.
const std::string MADE_1700000000 =
    "made at 2023-11-14 22:13:20 UTC (SOURCE_DATE_EPOCH=1700000000)";

// The shipped example packed at 1700000000, against 64 KiB.
const std::string EXAMPLE_MARKDOWN =
    "### Size of package.img\n"
    "\n"
    "| index | node | kind | size | share of the image | share of the budget |\n"
    "| ---: | :--- | :--- | ---: | ---: | ---: |\n"
    "| 0 | upgrade | firmware | 6196 bytes (6.1 KiB) | 93.0% | 9.5% |\n"
    "| 1 | config.txt | file | 83 bytes (83 B) | 1.2% | 0.1% |\n"
    "| 2 | logo.raw | file | 308 bytes (308 B) | 4.6% | 0.5% |\n"
    "| 3 | strings.txt | file | 76 bytes (76 B) | 1.1% | 0.1% |\n"
    "|  | **total** | 4 nodes | **6663 bytes (6.5 KiB)** | 100.0% | 10.2% |\n"
    "\n"
    "Budget (--max-size): 58873 bytes (57.5 KiB) left of 65536 bytes (64.0 KiB)\n"
    "\n" +
    MADE_1700000000 +
    "\n"
    "\n"
    "**4 nodes, 6663 bytes, valid**\n";

// Each test starts with the shipped example copied into scratch and packed. release keeps those
// bytes so a test can prove that no run wrote over an image.
class SizeReportsRun : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::copy(fs::path(CORVANE_EXAMPLES_DIRECTORY) / "app.bin", scratch / "app.bin");
    fs::copy(fs::path(CORVANE_EXAMPLES_DIRECTORY) / "assets", scratch / "assets");
    pack();
    release = read_file(scratch / "package.img");
    // Every expectation below builds on 6663 bytes: the listing total, the Markdown total and the
    // old size in --diff.
    ASSERT_EQ(6663u, release.size());
  }
  // Packs whatever app.bin and assets hold now into package.img, replacing any earlier one. The
  // fixed epoch makes the same inputs give the same bytes on every run.
  void pack() {
    ToolOptions at;
    at.environment = {"SOURCE_DATE_EPOCH=1700000000"};
    ASSERT_EQ(0, run_tool(CORVANE_EXECUTABLE, scratch, {"app.bin", "assets"}, at).exit_status);
  }
  // The options are empty by default; only the file-size-limit case passes its own.
  ToolRun inspect(const std::vector<std::string>& arguments, const ToolOptions& options = {}) {
    return run_tool(CORVANE_INSPECT_EXECUTABLE, scratch, arguments, options);
  }
  // The names in the scratch directory: a page left half-written would show here.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // The bytes SetUp packed, compared against package.img and copy.img after runs that must not
  // touch them.
  std::string release;
};

TEST_F(SizeReportsRun, MarkdownOfTheShippedExampleAgainstItsBudget) {
  // --max-size 64K is 65536 bytes, so 65536 - 6663 = 58873 are left, and 6663/65536 gives 10.2% of
  // the budget, as in the Markdown.
  const ToolRun markdown = inspect({"--markdown", "--max-size", "64K", "package.img"});
  EXPECT_EQ(VALID, markdown.exit_status);
  EXPECT_EQ(console(EXAMPLE_MARKDOWN), markdown.output);
  EXPECT_EQ("", markdown.error_output);
}

// The page comes beside the report on standard output, which it leaves as it is, and holds
// every node's row with its share of the image and of the budget and its SHA-256.
TEST_F(SizeReportsRun, PageOfTheShippedExample) {
  // The standard output without --html, which the page must leave unchanged.
  const ToolRun listing = inspect({"package.img"});
  // The first pass runs with the plain listing and the second with --markdown, so the page is
  // checked beside both forms of standard output.
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{}, std::vector<std::string>{"--markdown"}}) {
    SCOPED_TRACE(form.empty() ? "with the listing" : "with the Markdown");
    std::vector<std::string> arguments = form;
    arguments.insert(arguments.end(), {"--html", "r.html", "--max-size", "64K", "package.img"});
    const ToolRun run = inspect(arguments);
    EXPECT_EQ(VALID, run.exit_status);
    EXPECT_EQ(form.empty() ? listing.output : console(EXAMPLE_MARKDOWN), run.output);
    EXPECT_EQ("", run.error_output);
    // Exactly these four names remain, so no temporary file was left beside r.html.
    EXPECT_EQ((std::set<std::string>{"app.bin", "assets", "package.img", "r.html"}), entries());
    const std::string page = read_file(scratch / "r.html");
    EXPECT_EQ(0u, page.find("<!DOCTYPE html>\n"));
    // "</html>\n" is 8 bytes long, so this proves the page ends with it and nothing follows.
    EXPECT_EQ(page.size() - 8, page.rfind("</html>\n"));
    // Its lines end in LF on every platform: it is a file, not a console's text.
    EXPECT_EQ(std::string::npos, page.find('\r'));
    EXPECT_NE(std::string::npos,
              page.find("<tr><td class=\"n\">1</td><td class=\"n\">6196</td><td>config.txt</td>"
                        "<td>file</td><td class=\"n\">83 bytes (83 B)</td><td class=\"n\">1.2%</td>"
                        "<td class=\"n\">0.1%</td><td>ok</td><td class=\"sha\">" +
                        std::string(CONFIG_SHA256) + "</td></tr>\n"))
        << page;
    EXPECT_NE(std::string::npos, page.find(APP_SHA256));
    EXPECT_NE(std::string::npos, page.find("<p>" + MADE_1700000000 + "</p>\n"));
    EXPECT_NE(std::string::npos,
              page.find("<p class=\"summary\">4 nodes, 6663 bytes, valid</p>\n</body>"));
    // Removed so the next pass writes r.html afresh and the entries() check holds again.
    fs::remove(scratch / "r.html");
  }
}

// --diff gives both forms too; the Markdown says what grew and what is left of the budget.
TEST_F(SizeReportsRun, MarkdownAndPageOfTwoReleases) {
  // The release is kept as old.img. config.txt grows by the 2 bytes of "x\n" and logo.raw is
  // removed, so the new package is 6663 + 2 - 308 = 6357 bytes.
  fs::rename(scratch / "package.img", scratch / "old.img");
  write_file(scratch / "assets" / "config.txt",
             read_file(scratch / "assets" / "config.txt") + "x\n");
  fs::remove(scratch / "assets" / "logo.raw");
  pack();
  const ToolRun run = inspect(
      {"--markdown", "--html", "r.html", "--max-size", "6500", "--diff", "old.img", "package.img"});
  EXPECT_EQ(PROBLEMS, run.exit_status);
  EXPECT_EQ(console("### Size of old.img -> package.img\n"
                    "\n"
                    "| node | change | old size | new size | growth |\n"
                    "| :--- | :--- | ---: | ---: | ---: |\n"
                    "| config.txt | changed: content changed | 83 bytes (83 B) | 85 bytes (85 B) "
                    "| +2 |\n"
                    "| logo.raw | removed | 308 bytes (308 B) |  | -308 |\n"
                    "| **total** | 2 differences, 2 nodes the same | 6663 bytes (6.5 KiB) | "
                    "**6357 bytes (6.2 KiB)** | **-306** |\n"
                    "\n"
                    "Budget (--max-size): old: 163 bytes over the budget of 6500 bytes (6.3 KiB); "
                    "new: 143 bytes (143 B) left of 6500 bytes (6.3 KiB)\n"
                    "\n"
                    "- old: " +
                    MADE_1700000000 + "\n- new: " + MADE_1700000000 +
                    "\n"
                    "- old: 1 problem, each named on standard error\n"
                    "\n"
                    "**old 4 nodes, new 3 nodes, 6663 -> 6357 bytes (-306), 2 differences, 1 "
                    "problem**\n"),
            run.output);
  // The one problem is named on standard error, while the report stays whole on standard output.
  EXPECT_EQ(console("corvane-inspect: old.img: image: size: expected at most 6500 bytes "
                    "(--max-size), found 6663 bytes, 163 bytes over\n"),
            run.error_output);
  const std::string page = read_file(scratch / "r.html");
  // The --diff page must end with the closing tag just as the single-image page does.
  EXPECT_EQ(page.size() - 8, page.rfind("</html>\n"));
  EXPECT_NE(std::string::npos,
            page.find("<tr><td>logo.raw</td><td>removed</td><td class=\"n\">308 bytes (308 B)</td>"
                      "<td class=\"n\"></td><td class=\"n shrank\">-308</td></tr>\n"))
      << page;
}

// A page that cannot be written whole is not written: the file named keeps what it held, no
// temporary file is left, and the status is 2. An image is never written over.
TEST_F(SizeReportsRun, WritesThePageWholeOrNotAtAll) {
  // page names a file filled beforehand with an earlier page, or is empty when none is made.
  // listed tells whether the listing reaches standard output before the write fails.
  struct Case {
    const char* title;
    std::vector<std::string> arguments;
    std::string page;  // the file named
    ToolOptions options;
    std::string error_output;
    bool listed;  // the listing is on standard output
  };
  fs::create_directory(scratch / "dir");
  // A second image with the same bytes, so --diff has a new image that a misdirected page could
  // overwrite.
  write_file(scratch / "copy.img", release);
  std::vector<Case> cases = {
      {"a directory on the way is missing",
       {"--html", "missing/r.html", "package.img"},
       "",
       {},
       "corvane-inspect: cannot write missing/r.html: " + system_words(MISSING_FILE) + "\n",
       false},
      {"a directory where the page goes",
       {"--html", "dir", "package.img"},
       "",
       {},
       "corvane-inspect: cannot write dir: " + system_words(IS_A_DIRECTORY) + "\n",
       false},
      {"the page named as the image",
       {"--html", "package.img", "package.img"},
       "",
       {},
       "corvane-inspect: cannot write package.img: it is an image being read\n",
       false},
      {"the page named as the new image of --diff",
       {"--html", "copy.img", "--diff", "package.img", "copy.img"},
       "",
       {},
       "corvane-inspect: cannot write copy.img: it is an image being read\n",
       false},
      {"an image that cannot be opened",
       {"--html", "r.html", "missing.img"},
       "r.html",
       {},
       "corvane-inspect: cannot open missing.img: " + system_words(MISSING_FILE) + "\n",
       false},
  };
#ifndef _WIN32
  // writing the page through link.html would reach package.img, so it must be refused as an image
  // being read.
  fs::create_symlink("package.img", scratch / "link.html");
  ToolOptions small_files;
  // The page is larger than 4096 bytes, so only its write fails. The listing is already printed by
  // then, which is why this case sets listed.
  small_files.file_size_limit = 4096;
  cases.push_back({"a link to the image",
                   {"--html", "link.html", "package.img"},
                   "",
                   {},
                   "corvane-inspect: cannot write link.html: it is an image being read\n",
                   false});
  cases.push_back({"a page larger than the file size limit",
                   {"--html", "r.html", "package.img"},
                   "r.html",
                   small_files,
                   "corvane-inspect: cannot write r.html: " + system_words(FILE_TOO_LARGE) + "\n",
                   true});
#endif
  // The listing that is expected whenever a case sets listed.
  const ToolRun listing = inspect({"package.img"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string earlier = "<p>an earlier page</p>\n";
    // The earlier content lets the test check, after the failure, that the named file still holds
    // it.
    if (!c.page.empty()) write_file(scratch / c.page, earlier);
    const std::set<std::string> before = entries();
    const ToolRun run = inspect(c.arguments, c.options);
    // Every case must fail with status 2, whatever the cause.
    EXPECT_EQ(FAILED, run.exit_status);
    EXPECT_EQ(c.listed ? listing.output : "", run.output);
    EXPECT_EQ(console(c.error_output), run.error_output);
    EXPECT_EQ(before, entries());
    // Neither image may change, whether it was named as the page or reached through the link.
    EXPECT_EQ(release, read_file(scratch / "package.img"));
    EXPECT_EQ(release, read_file(scratch / "copy.img"));
    if (!c.page.empty()) {
      EXPECT_EQ(earlier, read_file(scratch / c.page));
    }
  }
}

}  // namespace
