// Every input that once made the simulated link break a promise of the reliable layer keeps it now.
// The inputs under fuzz/awaiting_mends/link_schedule/ break promises that changes still to come
// mend: their test stays disabled, and the fuzzer leaves them alone, until a mend lands and its
// input moves to fuzz/regressions/link_schedule/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/support/link_schedule.h"

namespace {

std::vector<std::filesystem::path> Inputs(const char* folder) {
  std::vector<std::filesystem::path> inputs;
  if (!std::filesystem::is_directory(folder)) return inputs;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::ranges::sort(inputs);
  return inputs;
}

void ExpectKept(const std::vector<std::filesystem::path>& inputs) {
  for (const std::filesystem::path& path : inputs) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> input{std::istreambuf_iterator<char>(file), {}};
    const LinkScheduleVerdict verdict = RunLinkSchedule(input);
    EXPECT_TRUE(verdict.connected);
    for (const std::string& promise : verdict.brokenPromises) ADD_FAILURE() << promise;
  }
}

TEST(LinkScheduleRegressionsTest, KeepEveryPromise) {
  ExpectKept(Inputs(VELK_LINK_SCHEDULE_REGRESSIONS));
}

TEST(LinkScheduleRegressionsTest, DISABLED_KeepThePromisesThatAwaitTheirMends) {
  ExpectKept(Inputs(VELK_LINK_SCHEDULE_AWAITING_MENDS));
}

}  // namespace
