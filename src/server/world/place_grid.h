// Where the things that stream by ground distance stand, bucketed by x and y, so that a streaming
// scan visits the few ids near a player instead of every id in the pool. The grid only narrows:
// what it yields still has to pass the scan's own tests, and an id it yields by a bucket it shares
// with a far cell costs a test, never a wrong decision. What it must never do is miss an id that
// stands within reach, so every change of a place has to reach it. Main thread only.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/containers/id_bits.h"

template <int Capacity>
class PlaceGrid {
 public:
  // Puts the id at the place, or moves it there.
  void Place(int id, float x, float y) {
    if (id < 0 || id >= Capacity) return;
    const int bucket = BucketOf(CellOf(x), CellOf(y));
    if (bucketOf_[id] == bucket) return;
    Remove(id);
    bucketOf_[id] = bucket;
    slotOf_[id] = static_cast<int>(buckets_[bucket].size());
    buckets_[bucket].push_back(id);
    ++version_;
  }

  void Remove(int id) {
    if (id < 0 || id >= Capacity || bucketOf_[id] == kAbsent) return;
    std::vector<int>& bucket = buckets_[bucketOf_[id]];
    const int moved = bucket.back();
    bucket[slotOf_[id]] = moved;
    slotOf_[moved] = slotOf_[id];
    bucket.pop_back();
    bucketOf_[id] = kAbsent;
    ++version_;
  }

  // Marks every id whose squared ground distance to (x, y), as a float, can be at most
  // `squaredReach`, and some more. False when the question has no bounded answer (a place or reach
  // that is not finite) or one that is dearer than a walk over every id: then nothing is marked.
  bool MarkNear(float x, float y, float squaredReach, IdBits<Capacity>& out) const {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(squaredReach)) return false;
    // The margin covers the float rounding of the caller's subtraction and squaring.
    const double reach = std::sqrt(std::max(0.0, double{squaredReach})) * (1 + 1e-3) + 1;
    const int64_t lowX = CellOf(x - reach);
    const int64_t highX = CellOf(x + reach);
    const int64_t lowY = CellOf(y - reach);
    const int64_t highY = CellOf(y + reach);
    if ((highX - lowX + 1) * (highY - lowY + 1) > kBuckets) return false;
    for (int64_t cellX = lowX; cellX <= highX; ++cellX) {
      for (int64_t cellY = lowY; cellY <= highY; ++cellY) {
        for (const int id : buckets_[BucketOf(cellX, cellY)]) out.Set(id);
      }
    }
    return true;
  }

  // Changes whenever an id enters, leaves or changes bucket, so that a scan whose scripts ran can
  // tell whether what it marked still holds.
  uint64_t Version() const { return version_; }

 private:
  static constexpr double kCellSide = 128;
  static constexpr int kBuckets = 4096;
  static constexpr int kAbsent = -1;
  // Far places share the edge cells: clamping keeps the cells in order, so none is missed.
  static constexpr double kFarthestCell = 1 << 24;

  // NaN never passes a distance test, so any cell will do for it.
  static int64_t CellOf(double coordinate) {
    const double index = std::floor(coordinate / kCellSide);
    if (!(index > -kFarthestCell)) return static_cast<int64_t>(-kFarthestCell);
    if (index > kFarthestCell) return static_cast<int64_t>(kFarthestCell);
    return static_cast<int64_t>(index);
  }

  static int BucketOf(int64_t cellX, int64_t cellY) {
    const auto hash = static_cast<uint64_t>(cellX) * 0x9E3779B97F4A7C15u ^
                      static_cast<uint64_t>(cellY) * 0xC2B2AE3D27D4EB4Fu;
    return static_cast<int>((hash >> 32) % kBuckets);
  }

  std::array<std::vector<int>, kBuckets> buckets_;
  std::array<int, Capacity> bucketOf_ = Absent();
  std::array<int, Capacity> slotOf_{};
  uint64_t version_ = 0;

  static constexpr std::array<int, Capacity> Absent() {
    std::array<int, Capacity> absent{};
    absent.fill(kAbsent);
    return absent;
  }
};
