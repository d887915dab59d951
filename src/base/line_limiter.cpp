/*
 * Counts log lines in two layers of one-minute windows, one for a kind and one for a sender within
 * that kind. Offer looks up both, closes those that have ended, and then writes the line or counts
 * it as left out. Counts move from a sender to its kind when its slot is given up. Flush and
 * FlushAll write the summaries that no later line would bring out.
 */
#include "base/line_limiter.h"

#include <optional>

#include "base/format.h"

namespace {

constexpr NetTime kFlushEveryMs = 1000;

}  // namespace

std::string LineLimiter::Summary(std::string_view line, uint32_t leftOut) {
  return FormatText("%.*s ... (%u more like this in the last minute)",
                    static_cast<int>(line.size()), line.data(), static_cast<unsigned>(leftOut));
}

void LineLimiter::Window::Close(NetTime nowMs, const Write& write) {
  // The summary has to go out before the counters and the text it is made from are cleared.
  if (leftOut > 0) write(Summary(lastLeftOut, leftOut));
  startMs = nowMs;
  written = 0;
  leftOut = 0;
  lastLeftOut.clear();
}

void LineLimiter::Window::LeaveOut(std::string_view line) {
  ++leftOut;
  lastLeftOut.assign(line);
}

std::optional<uint32_t> LineLimiter::KindOf(std::string_view format, NetTime nowMs) {
  for (uint32_t i = 0; i < kinds_.size(); ++i) {
    if (kinds_[i].format == format) return i;
  }
  if (kinds_.size() >= kMaxKinds) return std::nullopt;
  // Kinds are only ever appended, so an index stays valid and can serve in the senders' keys.
  kinds_.push_back({.format = std::string(format),
                    .window = {.startMs = nowMs, .written = 0, .leftOut = 0, .lastLeftOut = {}}});
  return static_cast<uint32_t>(kinds_.size() - 1);
}

void LineLimiter::Offer(std::string_view kind, uint32_t sender, std::string_view line,
                        NetTime nowMs, const Write& write) {
  const std::optional<uint32_t> kindIndex = KindOf(kind, nowMs);
  if (!kindIndex) {
    write(line);
    return;
  }
  // KindOf may have grown the vector, so the reference is taken after it; nothing below adds a
  // kind.
  Window& ofKind = kinds_[*kindIndex].window;
  if (ofKind.HasEnded(nowMs)) ofKind.Close(nowMs, write);

  // The kind fills the upper half and the address the lower: kind 2 with sender 0x0100007F gives
  // 0x20100007F.
  const uint64_t key = uint64_t{*kindIndex} << 32 | sender;
  // A sender with lines left out is worth more than one without; among equals the least recent
  // gives way.
  SenderWindow& ofSender = senders_.Claim(
      key, [](const SenderWindow& held) { return held.window.leftOut > 0; },
      [this](SenderWindow& evicted) {
        Window& itsKind = kinds_[evicted.kind].window;
        if (evicted.window.leftOut == 0) return;
        itsKind.leftOut += evicted.window.leftOut;
        itsKind.lastLeftOut = std::move(evicted.window.lastLeftOut);
      });
  // Both counters are zero for a sender with nothing counted yet, including one whose lines were
  // turned away by the kind's limit alone. Its minute starts now.
  if (ofSender.window.written == 0 && ofSender.window.leftOut == 0) {
    ofSender = {.kind = *kindIndex,
                .window = {.startMs = nowMs, .written = 0, .leftOut = 0, .lastLeftOut = {}}};
  } else if (ofSender.window.HasEnded(nowMs)) {
    ofSender.window.Close(nowMs, write);
  }

  // The sender's limit is tested first, so the sixth line of one sender counts as left out for
  // that sender and uses up nothing of the kind's 30.
  if (ofSender.window.written >= kLinesPerSender) {
    ofSender.window.LeaveOut(line);
  } else if (ofKind.written >= kLinesPerKind) {
    ofKind.LeaveOut(line);
  } else {
    ++ofSender.window.written;
    ++ofKind.written;
    write(line);
  }
}

void LineLimiter::Flush(NetTime nowMs, const Write& write) {
  if (MsSince(lastFlushMs_, nowMs) < kFlushEveryMs) return;
  lastFlushMs_ = nowMs;
  senders_.DropWhere([&](SenderWindow& held) {
    if (!held.window.HasEnded(nowMs)) return false;
    held.window.Close(nowMs, write);
    return true;
  });
  for (Kind& kind : kinds_) {
    // An ended window with nothing left out has no summary to write; Offer restarts it when the
    // next line of its kind comes.
    if (kind.window.leftOut > 0 && kind.window.HasEnded(nowMs)) kind.window.Close(nowMs, write);
  }
}

void LineLimiter::FlushAll(const Write& write) {
  senders_.DropWhere([&](SenderWindow& held) {
    held.window.Close(0, write);
    return true;
  });
  for (Kind& kind : kinds_) kind.window.Close(0, write);
}
