// A peer whose caller runs its network cycles, on the caller's thread: the caller takes the network
// thread's part, and sends on it too, through one lane without a thread. Each cycle does what the
// network thread's does; only the rest between two cycles is the caller's.
#include "net/peer/peer_core.h"

void PeerCore::BeginDrivenCycles() {
  {
    const std::lock_guard lanesLock(lanesMutex);
    sendLanes.emplace(socket, role == PeerRole::Client, /*threads=*/0, /*inUse=*/1,
                      &refusedDatagrams, *transport);
  }
  linkCrew.emplace(1);
  lanesInUse.store(1, std::memory_order_relaxed);
  turnSlots.reserve(recordCount);
  turnIdle.assign(recordCount, 0);
  threadRunning = true;
}

void PeerCore::EndDrivenCycles() {
  if (!threadRunning) return;
  linkCrew.reset();
  {
    const std::lock_guard lanesLock(lanesMutex);
    sendLanes.reset();
  }
  lanesInUse.store(0, std::memory_order_relaxed);
  threadRunning = false;
}
