// The base of a class with one instance in the process, which exists while anyone holds a reference
// to it. Any thread may take and drop references; the instance's own operations are not guarded.
#pragma once

#include <cassert>
#include <mutex>
#include <utility>

template <typename T>
class SharedInstance {
 public:
  // Holds a reference for as long as it lives.
  class Reference {
   public:
    Reference() { AcquireReference(); }
    ~Reference() { RemoveReference(); }

    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    T* operator->() const { return GetInstance(); }
  };

  static void AcquireReference() {
    const std::lock_guard lock(mutex_);
    if (referenceCount_++ == 0) instance_ = new T;
  }

  static void RemoveReference() {
    const std::lock_guard lock(mutex_);
    assert(referenceCount_ > 0);
    if (referenceCount_ > 0 && --referenceCount_ == 0) delete std::exchange(instance_, nullptr);
  }

  // Null while no reference is held.
  static T* GetInstance() {
    const std::lock_guard lock(mutex_);
    return instance_;
  }

 private:
  static inline std::mutex mutex_;
  static inline int referenceCount_ = 0;
  // Owned by the count. A smart pointer could be destroyed at exit before the last holder is.
  static inline T* instance_ = nullptr;
};
