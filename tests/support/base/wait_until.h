// Waits for another thread or process. The limit only ends a failing test, so it is generous.
#pragma once

#include <chrono>
#include <thread>

// Polls `isDone` in real time, whatever the process's clock says; false when it never held.
template <typename Condition>
[[nodiscard]] bool WaitUntil(Condition&& isDone,
                             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!isDone()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}
