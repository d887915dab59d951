// A server and a client of the network library, both driven on the caller's thread with the manual
// clock, joined by a simulated link whose schedule an input decides: for each datagram in each
// direction, whether it is delivered, lost, duplicated, delayed or held back behind later ones, and
// the clock's steps between cycles. The input also decides what each side sends. After the run the
// promises of the reliable layer are checked, and each one broken is named in the verdict:
// - every reliable message sent while the link stays up arrives exactly once, and nothing arrives
//   twice;
// - reliable ordered messages arrive in the order sent on their channel, and a sequenced one never
//   after a newer one of its channel;
// - a reliable message whose acknowledgement reached its sender is delivered;
// - the link closes only by a dead link, a flood or a disconnect, and then both sides say so;
// - no message is resent after its acknowledgement has reached its sender, nor, once the link has
//   been steady long enough for its pings to measure it, before an acknowledgement that came in
//   time;
// - the memory that the peers hold once the link has closed is what they held before it opened.
// One thread; the process's clock stands still for the run's length.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct LinkScheduleVerdict {
  std::vector<std::string> brokenPromises;
  bool connected = false;  // The handshake ended, so that the promises were put to the test.
};

LinkScheduleVerdict RunLinkSchedule(std::span<const uint8_t> input);
