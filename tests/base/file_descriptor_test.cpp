/*
 * Checks with real descriptors that the owning type closes what it holds when it is assigned over
 * or destroyed, and that a move hands that duty on.
 */
#include "base/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace {

bool IsValid(int descriptor) { return fcntl(descriptor, F_GETFD) != -1; }

TEST(FileDescriptor, ClosesWhatItOwnsAndNothingThatItGaveAway) {
  const int first = open("/dev/null", O_RDONLY);
  const int second = open("/dev/null", O_RDONLY);
  {
    FileDescriptor owner(first);
    owner = FileDescriptor(second);
    EXPECT_FALSE(IsValid(first));

    const FileDescriptor heir(std::move(owner));
    // The moved-from owner holds nothing, so closing it must leave second open for heir.
    owner.Close();
    EXPECT_TRUE(IsValid(second));
  }
  EXPECT_FALSE(IsValid(second));
}

}  // namespace
