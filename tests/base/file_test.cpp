/*
 * Writes whole files into a temporary folder and reads them back, then provokes failures at
 * opening and at closing.
 */
#include "base/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "support/base/temp_folder.h"

namespace {

using namespace std::string_view_literals;

TEST(WholeFile, IsReplacedByWhatIsWrittenAndReadBackWhole) {
  const TempFolder folder;
  const std::string path = folder.Path() / "data";
  // The sv suffix keeps the length, so the text goes on past its zero byte.
  const std::string_view bytes = "line\r\n\0\xFF tail"sv;
  ASSERT_TRUE(WriteWholeFile(path, AsBytes(bytes)));
  EXPECT_EQ(ReadWholeFile(path), bytes);

  // Shorter than the first content, so a tail left from it would show.
  ASSERT_TRUE(WriteWholeFile(path, AsBytes("ab")));
  EXPECT_EQ(ReadWholeFile(path), "ab");
  ASSERT_TRUE(WriteWholeFile(path, {}));
  // An empty file reads as empty text, a missing one as no value.
  EXPECT_EQ(ReadWholeFile(path), "");
  EXPECT_EQ(ReadWholeFile(folder.Path() / "missing"), std::nullopt);
}

TEST(WholeFile, FailsUnlessEveryByteReachesTheFile) {
  const TempFolder folder;
  EXPECT_FALSE(WriteWholeFile(folder.Path() / "no/such/folder", AsBytes("x")));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "no"));
  // The device opens and takes the bytes into the buffer; only the close finds it full.
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_FALSE(WriteWholeFile("/dev/full", AsBytes("bytes")));
  }
}

}  // namespace
