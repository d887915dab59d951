// Bounds the log lines that traffic from outside can cause, so that a stranger's flood writes a few
// lines and not one a datagram. A line has a kind (the format it was written with) and a sender
// (an IPv4 address): each kind and sender may write `kLinesPerSender` lines in a minute, and each
// kind `kLinesPerKind` in all, since forged senders are countless. What is left out is counted, and
// when the minute ends one summary line stands for it: the last line left out, then
// " ... (N more like this in the last minute)". The lines written are never changed.
// One thread at a time; the owner locks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/containers/keyed_slots.h"

class LineLimiter {
 public:
  static constexpr NetTime kWindowMs = 60'000;
  static constexpr uint32_t kLinesPerSender = 5;
  static constexpr uint32_t kLinesPerKind = 30;
  // Kinds beyond these are written unbounded; the program has a few dozen formats.
  static constexpr size_t kMaxKinds = 64;

  using Write = std::function<void(std::string_view line)>;

  // Writes `line` with `write` unless its kind and sender, or its kind, have had their lines in
  // this minute. A minute that has ended writes its summary first.
  void Offer(std::string_view kind, uint32_t sender, std::string_view line, NetTime nowMs,
             const Write& write);

  // Writes the summaries of the minutes that have ended by `nowMs`. Cheap to call often: it looks
  // at most once a second.
  void Flush(NetTime nowMs, const Write& write);
  // Writes every summary that is pending, as at the end.
  void FlushAll(const Write& write);

  static std::string Summary(std::string_view line, uint32_t leftOut);

 private:
  struct Window {
    NetTime startMs = 0;
    uint32_t written = 0;
    uint32_t leftOut = 0;
    std::string lastLeftOut;

    bool HasEnded(NetTime nowMs) const { return MsSince(startMs, nowMs) >= kWindowMs; }
    // Writes the summary of what was left out, if anything was, and starts again at `nowMs`.
    void Close(NetTime nowMs, const Write& write);
    void LeaveOut(std::string_view line);
  };

  struct Kind {
    std::string format;
    Window window;
  };

  struct SenderWindow {
    uint32_t kind = 0;
    Window window;
  };

  // The index of `format` in `kinds_`, or nothing when the table is full.
  std::optional<uint32_t> KindOf(std::string_view format, NetTime nowMs);

  std::vector<Kind> kinds_;
  // 1024 senders and kinds, enough for the strangers of a minute; an older one that gives way hands
  // what it left out to its kind's summary.
  KeyedSlots<SenderWindow, 256> senders_;
  NetTime lastFlushMs_ = 0;
};
