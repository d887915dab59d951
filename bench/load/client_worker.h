// A thread that pumps a share of the load benchmark's clients: it waits on their sockets with
// epoll, feeds each what has arrived, sends the reports that are due and tends the links. The run
// steers it through the atomics of `LoadShared` and `SetDiscarding`, and reads its clients and
// figures only once `HasStoppedCounting` holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/file_descriptor.h"
#include "load_client.h"

class ClientWorker {
 public:
  ClientWorker(std::vector<LoadClient*> clients, LoadShared& shared);
  ~ClientWorker();

  ClientWorker(const ClientWorker&) = delete;
  ClientWorker& operator=(const ClientWorker&) = delete;

  // From now on it only empties the sockets: no report goes out and nothing is counted.
  void SetDiscarding() { isDiscarding_.store(true, std::memory_order_release); }
  bool HasStoppedCounting() const { return hasStoppedCounting_.load(std::memory_order_acquire); }

  // Running totals, for the warm-up; any thread.
  uint64_t ReportsSent() const { return reportsSent_.load(std::memory_order_relaxed); }
  uint64_t RelaysReceived() const { return relaysReceived_.load(std::memory_order_relaxed); }
  // Datagrams thrown away since `SetDiscarding`.
  uint64_t Discarded() const { return discarded_.load(std::memory_order_relaxed); }
  // The processor time of the thread so far; any thread.
  double CpuSeconds() const;

  // Once it has stopped counting.
  const ClientFigures& Figures() const { return figures_; }

 private:
  void Run();
  void Watch(LoadClient* client);
  void TendAll(bool isDiscarding);

  std::vector<LoadClient*> clients_;
  LoadShared& shared_;
  FileDescriptor epoll_;
  ClientFigures figures_;
  std::atomic<bool> isStopping_{false};
  std::atomic<bool> isDiscarding_{false};
  std::atomic<bool> hasStoppedCounting_{false};
  std::atomic<uint64_t> reportsSent_{0};
  std::atomic<uint64_t> relaysReceived_{0};
  std::atomic<uint64_t> discarded_{0};
  std::thread thread_;
};
