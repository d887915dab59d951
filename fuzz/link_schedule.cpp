// A server and a client of the network library on a simulated link whose every loss, duplicate,
// delay and reordering the input decides, as the clock's steps and what each side sends; both
// peers run on this thread with the manual clock and datagrams in memory. A run that breaks one of
// the reliable layer's promises (fuzz/support/link_schedule.h) fails with the promise's name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "fuzz/support/link_schedule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const LinkScheduleVerdict verdict = RunLinkSchedule({data, size});
  if (verdict.brokenPromises.empty()) return 0;
  for (const std::string& promise : verdict.brokenPromises) {
    std::fprintf(stderr, "broken promise: %s\n", promise.c_str());
  }
  std::abort();
}
