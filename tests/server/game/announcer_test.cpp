#include "server/announcer.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/base/temp_folder.h"
#include "support/base/wait_until.h"

namespace {

TEST(AnnouncerTest, AnnouncesAtOnceAndThenEveryFiveMinutesOfFrameTime) {
  TempFolder folder;
  const std::string record = (folder.Path() / "calls.txt").string();
  folder.Write("announcr", "#!/bin/sh\necho \"$@\" >> '" + record + "'\n");
  const std::string program = (folder.Path() / "announcr").string();
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  auto lines = [&] {
    const std::string calls = folder.Read("calls.txt");
    return std::count(calls.begin(), calls.end(), '\n');
  };

  Announcer announcer(program);
  announcer.Announce(0.005f, 7777, "");
  ASSERT_TRUE(WaitUntil([&] { return lines() == 1; }));
  for (int tick = 0; tick < 299; ++tick) announcer.Announce(1.0f, 7777, "");
  announcer.Announce(0.5f, 7777, "");
  announcer.Announce(0.6f, 7777, "127.0.0.9");
  ASSERT_TRUE(WaitUntil([&] { return lines() == 2; }));
  EXPECT_EQ(folder.Read("calls.txt"), "7777\n7777 127.0.0.9\n");
}

}  // namespace
