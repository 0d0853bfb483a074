/*
 * Checks that take_file_name gives out each file name only once: a repeated name gets .1, .2 and
 * so on, names differing only in letter case count as one, and a name an earlier node already
 * holds is stepped over.
 */
#include "extract.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TakeFileName, NeverGivesOutOneFileTwice) {
  FileNames names;
  const char* const nodes[] = {"upgrade", "upgrade", "a.txt",     "A.TXT",
                               "a.txt.1", "upgrade", "Upgrade.2", "a.txt"};
  // A.TXT meets a.txt and takes .1, so the later a.txt.1 finds A.TXT.1 taken and becomes
  // a.txt.1.1; the last a.txt goes on from suffix 2, since .1 was used.
  const char* const expected[] = {"upgrade",   "upgrade.1", "a.txt",       "A.TXT.1",
                                  "a.txt.1.1", "upgrade.2", "Upgrade.2.1", "a.txt.2"};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(expected[i], take_file_name(nodes[i], &names)) << i;
  }
}

// A packed file name taken before its duplicates get there is skipped, not overwritten.
TEST(TakeFileName, StepsOverANameAlreadyTaken) {
  FileNames names;
  EXPECT_EQ("a.1", take_file_name("a.1", &names));
  EXPECT_EQ("a", take_file_name("a", &names));
  EXPECT_EQ("a.2", take_file_name("a", &names));
  EXPECT_EQ("a.3", take_file_name("a", &names));
}

}  // namespace
