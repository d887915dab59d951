// One plain mutex for the modules of the network layer. Any thread. A failure of the system's
// mutex is our own mistake, never the input's, and stops the process.
#pragma once

#include <pthread.h>

#include <cassert>

class SimpleMutex {
 public:
  SimpleMutex() { Check(pthread_mutex_init(&mutex_, nullptr)); }
  ~SimpleMutex() { pthread_mutex_destroy(&mutex_); }

  SimpleMutex(const SimpleMutex&) = delete;
  SimpleMutex& operator=(const SimpleMutex&) = delete;

  void Lock() { Check(pthread_mutex_lock(&mutex_)); }
  void Unlock() { Check(pthread_mutex_unlock(&mutex_)); }

  // For std::lock_guard and its kin.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  static void Check([[maybe_unused]] int error) { assert(error == 0); }

  pthread_mutex_t mutex_;
};
