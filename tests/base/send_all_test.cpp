/*
 * Sends over a non-blocking socket pair whose other end never reads.
 */
#include "base/send_all.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

namespace {

TEST(SendAll, FailsOnAShortSendAndSurvivesAPeerThatHasGone) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
  const FileDescriptor sender(ends[0]);
  FileDescriptor peer(ends[1]);
  EXPECT_TRUE(SendAll(sender, "fits"));
  // Eight MiB are more than the socket buffer takes.
  EXPECT_FALSE(SendAll(sender, std::string(8 << 20, 'x')));

  peer.Close();
  // By default, writing to a closed peer raises SIGPIPE, which ends the process.
  EXPECT_FALSE(SendAll(sender, "to nobody"));
}

}  // namespace
