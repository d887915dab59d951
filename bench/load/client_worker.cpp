/*
 * Drives a fixed set of clients from one thread, in rounds: tend the links when their interval is
 * up, send what is due unless discarding, publish the totals, then sleep in epoll until the
 * earliest due time or a datagram. What arrives goes to its client through the pointer stored with
 * the socket. Only this thread writes `figures_`; others read atomic copies of its totals, or the
 * struct itself after the release store of `hasStoppedCounting_`.
 */
#include "client_worker.h"

#include <pthread.h>
#include <sys/epoll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

// How often every link is tended, whether or not its socket has woken the thread.
constexpr int64_t kTendIntervalUs = 10'000;
// Sockets ready beyond this number are not missed: the watch is level-triggered, so the next wait
// reports them.
constexpr int kEventBatch = 256;
constexpr auto kRestAfterWaking = std::chrono::microseconds(1000);

}  // namespace

ClientWorker::ClientWorker(std::vector<LoadClient*> clients, LoadShared& shared)
    : clients_(std::move(clients)), shared_(shared), epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  for (LoadClient* client : clients_) Watch(client);
  thread_ = std::thread([this] { Run(); });
}

ClientWorker::~ClientWorker() {
  // The thread needs no wake-up: its wait ends by the next tending, some 10 ms away at most, and
  // the loop then sees the flag.
  isStopping_.store(true, std::memory_order_relaxed);
  thread_.join();
}

void ClientWorker::Watch(LoadClient* client) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = client;
  epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, client->Descriptor(), &event);
}

double ClientWorker::CpuSeconds() const {
  clockid_t clock{};
  timespec time{};
  if (pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &clock) != 0 ||
      clock_gettime(clock, &time) != 0) {
    return 0;
  }
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

void ClientWorker::Run() {
  std::array<epoll_event, kEventBatch> events{};
  int64_t nextTendUs = 0;
  while (!isStopping_.load(std::memory_order_relaxed)) {
    // Read once a round, so that the flag set below follows a whole pass without counting.
    const bool isDiscarding = isDiscarding_.load(std::memory_order_acquire);
    int64_t nowUs = shared_.clock.NowUs();
    if (nowUs >= nextTendUs) {
      TendAll(isDiscarding);
      nextTendUs = nowUs + kTendIntervalUs;
    }
    int64_t nextDueUs = nextTendUs;
    if (!isDiscarding) {
      for (LoadClient* client : clients_) {
        nextDueUs = std::min({nextDueUs, client->ReportWhenDue(nowUs, figures_),
                              client->ChatWhenDue(nowUs), client->ReleaseWhenDue(nowUs, figures_)});
      }
    }
    reportsSent_.store(figures_.reportsSent, std::memory_order_relaxed);
    relaysReceived_.store(figures_.relaysReceived, std::memory_order_relaxed);
    discarded_.store(figures_.discarded, std::memory_order_relaxed);
    if (isDiscarding) hasStoppedCounting_.store(true, std::memory_order_release);

    const int64_t waitUs = std::max<int64_t>(nextDueUs - shared_.clock.NowUs(), 0);
    // Rounded up to whole milliseconds: 2300 us waits 3 ms. Rounded down, the last 300 us would
    // spin on a timeout of 0.
    const int count = epoll_wait(epoll_.Get(), events.data(), kEventBatch,
                                 static_cast<int>((waitUs + 999) / 1000));
    nowUs = shared_.clock.NowUs();
    for (int i = 0; i < count; ++i) {
      static_cast<LoadClient*>(events[i].data.ptr)->Receive(nowUs, isDiscarding, figures_);
    }
    // A thread that sleeps in `epoll_wait` is woken by each datagram, and on loopback the sender
    // pays for that wake-up: a far client would cost the server nothing of the kind. Resting
    // here a moment lets the datagrams gather while nobody waits for them.
    if (count > 0) std::this_thread::sleep_for(kRestAfterWaking);
  }
}

void ClientWorker::TendAll(bool isDiscarding) {
  const int released = shared_.releasedGroups.load(std::memory_order_relaxed);
  for (LoadClient* client : clients_) {
    if (client->CurrentStage() == LoadClient::Stage::Waiting && client->Group() < released) {
      client->Start();
    }
    if (shared_.isChurning && client->IsDueToLeave(shared_.clock.NowUs())) {
      // Unwatched before `Rejoin` and watched again after it, with the descriptor asked for anew
      // in case the socket has changed.
      epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, client->Descriptor(), nullptr);
      client->Rejoin(shared_.clock.NowUs());
      Watch(client);
    }
    if (!isDiscarding) client->Tend();
  }
}
