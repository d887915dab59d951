#include "net/peer/turn_order.h"

#include <algorithm>
#include <numeric>

namespace {

// The start moves on by about this share of the links each cycle: the golden section, so that any
// few cycles in a row begin far apart.
constexpr double kStepShare = 0.618034;

// A step that visits every start once in `count` cycles: one with no divisor in common with it.
size_t StepFor(size_t count) {
  size_t step = std::max<size_t>(1, static_cast<size_t>(static_cast<double>(count) * kStepShare));
  while (std::gcd(step, count) != 1) ++step;
  return step;
}

}  // namespace

void TurnOrder::Next(std::span<const uint16_t> slots, std::vector<uint16_t>& order) {
  order.resize(slots.size());
  if (slots.empty()) return;
  start_ %= slots.size();
  std::rotate_copy(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(start_), slots.end(),
                   order.begin());
  start_ += StepFor(slots.size());
}
