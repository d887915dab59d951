// Every input that once made the simulated link break a promise of the reliable layer keeps it now.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/support/link_schedule.h"

namespace {

TEST(LinkScheduleRegressionsTest, KeepEveryPromise) {
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(VELK_LINK_SCHEDULE_REGRESSIONS)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::ranges::sort(inputs);
  EXPECT_FALSE(inputs.empty());
  for (const std::filesystem::path& path : inputs) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> input{std::istreambuf_iterator<char>(file), {}};
    const LinkScheduleVerdict verdict = RunLinkSchedule(input);
    EXPECT_TRUE(verdict.connected);
    for (const std::string& promise : verdict.brokenPromises) ADD_FAILURE() << promise;
  }
}

}  // namespace
