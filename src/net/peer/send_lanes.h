// The network thread's sending. Each link sends through one lane, chosen by its record's slot; a
// lane with a thread of its own passes the kernel's send work to that thread, so the network thread
// goes on with its links while the datagrams go out. A lane keeps its datagrams in the order that
// they came, and so each link's. The network thread alone fills and hands off; a lane's thread
// alone sends what it is handed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "net/delivery/link_interfaces.h"
#include "net/peer/socket_layer.h"
#include "net/wire/player_id.h"

class SendLane final : public DatagramSink {
 public:
  // How many batches a lane's thread may have waiting before the network thread waits for one.
  static constexpr size_t kMaxBatches = 32;

  // Without `threaded`, a hand-off sends on the caller's thread.
  SendLane(int socket, bool scramble, bool threaded);
  // Sends what is left and ends the lane's thread.
  ~SendLane();
  SendLane(const SendLane&) = delete;
  SendLane& operator=(const SendLane&) = delete;

  void SendDatagram(std::span<const uint8_t> datagram, PlayerID target) override;
  // Starts sending what the lane has collected.
  void HandOff();
  // Returns once what was handed off before has gone out. Any thread.
  void AwaitHandedOff();

 private:
  void Serve();
  // A spare batch for filling, made only while the lane has fewer than its most.
  std::unique_ptr<SendBatch> TakeSpare();

  const int socket_;
  const bool scramble_;
  std::unique_ptr<SendBatch> filling_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable room_;
  std::condition_variable sent_;
  // Under `mutex_`: handed off and not yet sent, and sent and ready to be filled again.
  std::vector<std::unique_ptr<SendBatch>> queued_;
  std::vector<std::unique_ptr<SendBatch>> spare_;
  size_t batchCount_ = 0;  // Every batch that the lane owns, wherever it is.
  // Under `mutex_`: the batches handed off, and those sent, since the lane began.
  uint64_t handedOffCount_ = 0;
  uint64_t sentCount_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// The lanes of one run of the network thread.
class SendLanes {
 public:
  // `threads` lanes with a thread each, or one lane on the caller's thread when it is 0.
  SendLanes(int socket, bool scramble, size_t threads);

  SendLane& For(size_t slotIndex) { return *lanes_[slotIndex % lanes_.size()]; }
  void HandOff();
  void AwaitHandedOff();

 private:
  std::vector<std::unique_ptr<SendLane>> lanes_;
};
