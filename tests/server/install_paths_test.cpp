/*
 * Checks the text helpers that split and join install paths. They work on the text alone, so none
 * of the paths needs to exist.
 */
#include "server/install_paths.h"

#include <gtest/gtest.h>

namespace {

// The folder ends before the last run of slashes, and the prefix is one level above it:
// "/usr/bin/prog" gives "/usr/bin", then "/usr". Without a higher level, the prefix stays at what
// is left, as "bin" for "bin/prog".
TEST(InstallPaths, FindTheFolderAndThePrefix) {
  const struct {
    const char* path;
    const char* folder;
    const char* prefix;
  } cases[] = {
      {"/usr/bin/prog", "/usr/bin", "/usr"},
      {"/bin/prog", "/bin", "/"},
      {"bin/prog", "bin", "bin"},
      {"a//b", "a", "a"},
      {"//prog", "/", "/"},
      {"/", "/", "/"},
      {"prog", ".", "prog"},
      {"", ".", "/"},
  };
  for (const auto& [path, folder, prefix] : cases) {
    EXPECT_EQ(path_extract_dir(path), folder) << path;
    EXPECT_EQ(path_extract_prefix(path), prefix) << path;
  }
}

TEST(InstallPaths, JoinAndCut) {
  EXPECT_EQ(path_concat("/usr", "/lib"), "/usr/lib");
  // A null part counts as empty text.
  EXPECT_EQ(path_concat(nullptr, "a") + path_concat("b", nullptr), "ab");
  EXPECT_EQ(path_strndup("abc", 2), "ab");
  // A limit beyond the end copies just the three characters there are.
  EXPECT_EQ(path_strndup("abc", 9), "abc");
}

TEST(InstallPaths, ReportANullText) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(path_strndup(nullptr, 1), std::nullopt);
  EXPECT_EQ(path_extract_dir(nullptr), std::nullopt);
  EXPECT_EQ(path_extract_prefix(nullptr), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "** Paths (path_strndup): assertion str != (char *) NULL failed\n"
            "** Paths (path_extract_dir): assertion path != (char *) NULL failed\n"
            "** Paths (path_extract_prefix): assertion path != (char *) NULL failed\n");
}

}  // namespace
