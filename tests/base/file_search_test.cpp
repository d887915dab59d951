/*
 * Walks a temporary folder through the find-first, find-next and close calls, which share a handle
 * for the search and a record that each step fills. The fixture gives each test a fresh folder and
 * a zeroed record.
 */
#include "base/file_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/base/temp_folder.h"

namespace {

class FileSearchTest : public testing::Test {
 protected:
  std::string PathOf(const char* name) const { return folder_.Path() / name; }

  TempFolder folder_;
  FindData found_{};
};

TEST_F(FileSearchTest, GivesTheDotsFirstThenMatchingFilesAndEveryDirectory) {
  folder_.Write("a.txt", "12345");
  folder_.Write(".hidden", "");
  folder_.Write("no_dot", "");
  folder_.Write("inner/b.txt", "");
  // Of these four entries only link.txt is listed: the broken link, the link that leads back to
  // its own folder and the pipe are left out, though their names match the pattern.
  std::filesystem::create_symlink("a.txt", PathOf("link.txt"));
  std::filesystem::create_symlink("missing", PathOf("broken.txt"));
  std::filesystem::create_directory_symlink(".", PathOf("circle.dir"));
  ASSERT_EQ(mkfifo(PathOf("pipe.txt").c_str(), 0600), 0);

  std::vector<std::string> entries;
  const int handle = _findfirst(PathOf("*.*").c_str(), &found_);
  do {
    const bool isDirectory = found_.attributes == FindData::kDirectory;
    entries.push_back(found_.name + (isDirectory ? "/" : " " + std::to_string(found_.size)));
  } while (_findnext(handle, &found_) == 0);
  EXPECT_EQ(_findclose(handle), 0);

  // The pattern wants a dot, so no_dot is missing, while inner is listed without one because it is
  // a directory.
  ASSERT_THAT(entries, testing::UnorderedElementsAre("./", "../", "a.txt 5", ".hidden 0", "inner/",
                                                     "link.txt 5"));
  EXPECT_EQ(entries[0] + entries[1], "./../");
}

TEST_F(FileSearchTest, AHandleOutlivesTheOthers) {
  folder_.Write("a.txt", "123");
  EXPECT_EQ(_findfirst(PathOf("missing/*").c_str(), &found_), -1);

  const int first = _findfirst(PathOf("*.txt").c_str(), &found_);
  EXPECT_STREQ(found_.name, "a.txt");
  EXPECT_EQ(found_.size, 3u);
  // An existing folder without a match still gives a handle, with an empty name, and that handle
  // has to be closed. Only the missing folder above gave -1.
  const int withoutMatch = _findfirst(PathOf("*.amx").c_str(), &found_);
  EXPECT_STREQ(found_.name, "");
  const int inWorkingDirectory = _findfirst("*", &found_);

  EXPECT_EQ(_findclose(first), 0);
  EXPECT_EQ(_findclose(withoutMatch), 0);
  EXPECT_EQ(_findnext(first, &found_), -1);
  // This search stood at "." when the other two were closed, and it still goes on to "..".
  EXPECT_EQ(_findnext(inWorkingDirectory, &found_), 0);
  EXPECT_STREQ(found_.name, "..");
  EXPECT_EQ(_findclose(inWorkingDirectory), 0);

  testing::internal::CaptureStdout();
  EXPECT_EQ(_findclose(first), -1);
  EXPECT_EQ(_findclose(-1), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error _findclose\nError _findclose\n");
}

// Opening a pipe for reading normally blocks until a writer comes, so a check that did so would
// hang here.
TEST_F(FileSearchTest, TellsWhetherAFileExistsWithoutWaitingOnAPipe) {
  ASSERT_EQ(mkfifo(PathOf("pipe").c_str(), 0600), 0);
  EXPECT_TRUE(FileExists(PathOf("pipe").c_str()));
  EXPECT_FALSE(FileExists(PathOf("missing").c_str()));
}

}  // namespace
