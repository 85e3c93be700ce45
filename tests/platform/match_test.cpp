/*
 * Table tests for the two name matchers. MatchWildcard compares one name with one mask, treats *
 * and ? as wildcards, ignores case and follows DOS dot rules: a mask ending in '.' matches names
 * with no extension, and '.*' also matches a name without a dot. MatchMask adds folders: a mask
 * without a folder matches the last part in any folder, a plain folder prefix selects everything
 * under it, a prefix ending in a separator selects only direct children, and wildcards in the
 * folder part compare whole paths. Names whose last part begins with __VEK_, in any case, never
 * match *.
 */
#include <gtest/gtest.h>

#include "platform/paths.h"

namespace {

// One row: a mask, a name, and whether the matcher has to accept the pair.
struct Case {
  const char* mask;
  const char* name;
  bool match;
};

TEST(MatchWildcard, Table) {
  const Case cases[] = {
      {"*", "", true},
      {"?", "", false},
      {"?", "a", true},
      {"??", "a", false},
      {"*.", "a.b", false},
      {"*.", "ab", true},
      {"*.", "ab.", true},
      {"*.TXT", "x.y.txt", true},
      {"*.txt", "x.txt.bak", false},
      {"name.*", "name", true},
      {"name.", "name", true},
      {"name.*", "name.c", true},
      {"name.*", "names", false},
      {"*.*", "noext", true},
      {"*.*", "", true},
      {"a*b", "aXXb", true},
      {"a*b", "aXXbc", false},
      {"a*b*c", "abXbYc", true},
      {"*b", "b", true},
      {"A?C", "abc", true},
      {"abc", "ABC", true},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"*.t?t", "a.txt", true},
      {"*.t?t", "a.b.txt", true},
      {"*.txt", "txt", false},
      {"", "", true},
      {"", "a", false},
      {"*x", "", false},  // the end of the name itself is not tried
  };
  // The mask and the name are printed on failure, so the failing row can be found in the table.
  for (const Case& c : cases) EXPECT_EQ(MatchWildcard(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

TEST(MatchMask, Table) {
  const Case cases[] = {
      {"*.txt", "a.txt", true},
      {"*.txt", "sub\\a.txt", true},
      {"*.txt", "a.doc", false},
      {"docs\\*.txt", "docs\\a.txt", true},
      {"docs\\*.txt", "docs\\old\\a.txt", true},
      {"docs\\*.txt", "a.txt", false},
      {"docs\\*.txt", "other\\docs\\a.txt", false},
      {"a.txt", "a.txt", true},
      {"a.txt", "sub\\a.txt", false},
      {"A.TXT", "a.txt", true},
      {"docs", "docs", true},
      {"docs", "docs\\x", true},
      {"docs", "docs\\x\\y", true},
      {"docs", "docs/x", true},
      {"docs", "docs2\\x", false},
      {"docs\\", "docs\\x", true},
      {"docs\\", "docs\\x\\y", false},
      {"*", "x", true},
      {"*", "d\\x", true},
      {"*", "__VEK_tmp", false},
      {"*", "d\\__vek_x", false},
      {"*\\x", "a\\x", true},  // wildcards in the folder: whole paths
      {"d*\\x", "docs\\x", true},
      {"d*\\x", "a\\x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchMask(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

}  // namespace
