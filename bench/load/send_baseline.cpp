/*
 * Turns the targets' lists of sizes into batches of message headers and hands each full batch to
 * the kernel in one call, timing the whole on the calling thread. Headers point into the address,
 * piece and payload arrays, which therefore stay in place until the last batch is out.
 */
#include "send_baseline.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "base/file_descriptor.h"
#include "support/net/udp_socket.h"

namespace {

constexpr size_t kBatch = 1024;  // The most that one call takes.
// The 65,535 bytes of an IPv4 packet less 20 of IP header and 8 of UDP header.
constexpr size_t kLargestDatagram = 65507;

double ThreadCpuSeconds() {
  timespec time{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

}  // namespace

BaselineFigures RunSendBaseline(std::span<const BaselineTarget> targets) {
  // Blocking, unlike the clients' own: a full buffer makes it wait, never drop.
  const FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));

  std::vector<sockaddr_in> addresses;
  size_t rounds = 0;
  for (const BaselineTarget& target : targets) {
    addresses.push_back(ToSocketAddress(target.address));
    // The longest list sets the number of rounds; shorter ones sit out the later rounds.
    rounds = std::max(rounds, target.sizes->size());
  }
  // Every datagram is cut from the same zeroed bytes: only its length matters here.
  static const std::vector<uint8_t> payload(kLargestDatagram);
  std::vector<iovec> pieces(kBatch);
  std::vector<mmsghdr> headers(kBatch);

  BaselineFigures figures;
  const double cpuStart = ThreadCpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  size_t filled = 0;
  const auto flush = [&] {
    // The kernel may take only part of a batch, so each further call starts at the first header
    // not yet sent.
    for (size_t sent = 0; sent < filled;) {
      const int count =
          sendmmsg(socket.Get(), headers.data() + sent, static_cast<unsigned>(filled - sent), 0);
      if (count <= 0) break;
      sent += static_cast<size_t>(count);
    }
    filled = 0;
  };
  // With sizes {100, 200} and {300}, round 0 sends 100 bytes to the first target and 300 to the
  // second, and round 1 sends 200 to the first.
  for (size_t round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < targets.size(); ++i) {
      const std::vector<uint16_t>& sizes = *targets[i].sizes;
      if (round >= sizes.size()) continue;
      pieces[filled] = {const_cast<uint8_t*>(payload.data()), sizes[round]};
      headers[filled] = {};
      headers[filled].msg_hdr.msg_name = &addresses[i];
      headers[filled].msg_hdr.msg_namelen = sizeof(sockaddr_in);
      headers[filled].msg_hdr.msg_iov = &pieces[filled];
      headers[filled].msg_hdr.msg_iovlen = 1;
      ++figures.datagrams;
      figures.bytes += sizes[round];
      if (++filled == kBatch) flush();
    }
  }
  // Sends the last, partly filled batch before the clocks are read: of 2,500 datagrams, 452 are
  // left for here.
  flush();
  figures.cpuSeconds = ThreadCpuSeconds() - cpuStart;
  figures.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  return figures;
}
