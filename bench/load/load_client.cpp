#include "load_client.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "load_layout.h"
#include "net/wire/message_reader.h"
#include "protocol/message_ids.h"
#include "protocol/rpc_ids.h"
#include "protocol/sync_reports.h"
#include "support/net/join_request.h"

namespace {

constexpr float kGroundZ = 10.0f;
constexpr float kWalkRadiansPerSecond = 0.3f;
constexpr uint8_t kFullHealth = 100;
constexpr uint32_t kFirstClass = 0;
// The relay's id byte and the reporter's id come first; the animation word ends it.
constexpr int kRelayHeadBits = 8 + 16;
constexpr int kAnimationBits = 32;
// Churning clients play for a while between the first two, give up on a join after the third,
// and try again so long after the server has closed or refused them.
constexpr int64_t kShortestStayUs = 3'000'000;
constexpr int64_t kLongestStayUs = 30'000'000;
constexpr int64_t kLongestJoinUs = 15'000'000;
constexpr int64_t kPauseAfterRefusalUs = 2'000'000;

}  // namespace

void LatencyHistogram::Add(int64_t microseconds) {
  const auto bucket = static_cast<size_t>(std::max<int64_t>(microseconds, 0) / kBucketUs);
  ++buckets_[std::min(bucket, kBuckets)];
  ++count_;
}

void LatencyHistogram::Merge(const LatencyHistogram& other) {
  for (size_t i = 0; i < buckets_.size(); ++i) buckets_[i] += other.buckets_[i];
  count_ += other.count_;
}

double LatencyHistogram::PercentileMs(double fraction) const {
  if (count_ == 0) return 0;
  const auto wanted = static_cast<uint64_t>(std::ceil(fraction * static_cast<double>(count_)));
  uint64_t seen = 0;
  for (size_t i = 0; i < buckets_.size(); ++i) {
    seen += buckets_[i];
    if (seen >= wanted) return static_cast<double>((i + 1) * kBucketUs) / 1000.0;
  }
  return static_cast<double>(kBuckets * kBucketUs) / 1000.0;
}

LoadClient::LoadClient(uint16_t serverPort, const std::string& address, int number, int group,
                       int placeInGroup, int groupSize, LoadShared& shared)
    : serverPort_(serverPort),
      address_(address),
      client_(std::make_unique<GameClient>(serverPort, address.c_str())),
      shared_(shared),
      number_(number),
      group_(group),
      placeInGroup_(placeInGroup),
      groupSize_(groupSize),
      random_(static_cast<uint32_t>(number + 1)) {
  client_->SetMessageHandler([this](const MessageView& message) { return HandleMessage(message); });
}

bool LoadClient::IsDueToLeave(int64_t nowUs) const {
  return stage_ != Stage::Waiting && nowUs >= leaveAtUs_;
}

void LoadClient::Rejoin(int64_t nowUs) {
  // Half of them say goodbye; the others vanish, and the server times them out.
  if (stage_ == Stage::Playing && random_() % 2 == 0) client_->SendDisconnectNotice();
  client_ = std::make_unique<GameClient>(serverPort_, address_.c_str());
  client_->SetMessageHandler([this](const MessageView& message) { return HandleMessage(message); });
  nextReportUs_ = INT64_MAX;
  Start();
  leaveAtUs_ = nowUs + kLongestJoinUs;
}

void LoadClient::Start() {
  stage_ = Stage::Connecting;
  client_->StartConnecting();
}

void LoadClient::Receive(int64_t nowUs, bool isDiscarding, ClientFigures& figures) {
  receiveTimeUs_ = nowUs;
  figures_ = &figures;
  const bool isInWindow = nowUs >= shared_.windowStartUs.load(std::memory_order_relaxed) &&
                          nowUs < shared_.windowEndUs.load(std::memory_order_relaxed);
  client_->Socket().Drain([&](std::span<const uint8_t> datagram) {
    if (isDiscarding) {
      ++figures.discarded;
      return;
    }
    if (isInWindow) windowSizes_.push_back(static_cast<uint16_t>(datagram.size()));
    client_->HandleDatagram(datagram);
  });
  figures_ = nullptr;
  if (!isDiscarding) Tend();
}

void LoadClient::Tend() {
  client_->Tend();
  if (stage_ == Stage::Waiting || stage_ == Stage::Lost) return;
  if (client_->State() == ClientState::Closed) {
    stage_ = Stage::Lost;
    nextReportUs_ = INT64_MAX;
    leaveAtUs_ = std::min(leaveAtUs_, shared_.clock.NowUs() + kPauseAfterRefusalUs);
    return;
  }
  if (stage_ == Stage::Connecting && client_->State() == ClientState::Connected) {
    char name[16];
    std::snprintf(name, sizeof name, "Load%04d", number_);
    client_->SendRpc(JoinRequest::kPlayerRpc,
                     JoinRequest::ForPlayer(client_->StartupValue(), name).Payload());
    stage_ = Stage::Joining;
  }
}

bool LoadClient::HandleMessage(const MessageView& message) {
  if (message.bytes.empty()) return true;
  if (message.bytes[0] == ID_PLAYER_SYNC) {
    HandleRelay(message);
  } else if (const std::optional<ReceivedRpc> rpc = ReadWireRpc(message.bytes)) {
    HandleRpc(rpc->id);
  }
  // Nothing is kept: a crowded client would otherwise hoard every message.
  return true;
}

void LoadClient::HandleRelay(const MessageView& message) {
  MessageReader reader(message.bytes.data(), static_cast<size_t>(message.bitCount));
  reader.SkipBits(8);
  const auto sender = reader.Read<uint16_t>();
  reader.SkipBits(message.bitCount - kRelayHeadBits - kAnimationBits);
  const auto stamp = reader.Read<uint32_t>();
  if (!reader.Ok() || message.bitCount < kRelayHeadBits + kAnimationBits || !figures_) return;
  ++figures_->relaysReceived;
  // The stamp is the low 32 bits of the send time, which a run never outlasts.
  const int64_t sentUs = static_cast<int64_t>(stamp);
  if (sentUs < shared_.windowStartUs.load(std::memory_order_relaxed) ||
      sentUs >= shared_.windowEndUs.load(std::memory_order_relaxed)) {
    return;
  }
  ++figures_->relaysInWindow;
  ++relaysInWindow_;
  if (sender < sendersInWindow_.size()) sendersInWindow_.set(sender);
  figures_->latency.Add(receiveTimeUs_ - sentUs);
}

void LoadClient::HandleRpc(uint8_t id) {
  if (stage_ == Stage::Joining && id == GameSettingsRpc) {
    net::BitStream classIndex;
    classIndex.Write(kFirstClass);
    client_->SendRpc(PlayerRequestClassRpc, classIndex);
    stage_ = Stage::ChoosingClass;
  } else if (stage_ == Stage::ChoosingClass && id == PlayerRequestClassRpc) {
    client_->SendRpc(PlayerRequestSpawnRpc);
    stage_ = Stage::AskingToSpawn;
  } else if (stage_ == Stage::AskingToSpawn && id == PlayerRequestSpawnRpc) {
    client_->SendRpc(PlayerSpawnRpc);
    stage_ = Stage::Playing;
    leaveAtUs_ = receiveTimeUs_ + kShortestStayUs +
                 static_cast<int64_t>(random_() % (kLongestStayUs - kShortestStayUs));
    // The clients' reports are spread evenly over the interval.
    const int64_t phaseUs = (number_ * 7919 % 1000) * shared_.reportIntervalUs / 1000;
    nextReportUs_ = receiveTimeUs_ + phaseUs;
  }
}

int64_t LoadClient::ReportWhenDue(int64_t nowUs, ClientFigures& figures) {
  if (stage_ != Stage::Playing) return INT64_MAX;
  if (nowUs < nextReportUs_) return nextReportUs_;
  SendReport(nowUs);
  ++figures.reportsSent;
  if (nowUs >= shared_.windowStartUs.load(std::memory_order_relaxed) &&
      nowUs < shared_.windowEndUs.load(std::memory_order_relaxed)) {
    ++figures.reportsInWindow;
  }
  nextReportUs_ += shared_.reportIntervalUs;
  // A worker that fell behind skips a report rather than sending two at once, which the server
  // would rightly fold into one relay.
  if (nextReportUs_ <= nowUs) nextReportUs_ = nowUs + shared_.reportIntervalUs;
  return nextReportUs_;
}

void LoadClient::SendReport(int64_t nowUs) {
  const float seconds = static_cast<float>(nowUs) / 1e6f;
  const float angle = 2 * std::numbers::pi_v<float> * static_cast<float>(placeInGroup_) /
                          static_cast<float>(groupSize_) +
                      kWalkRadiansPerSecond * seconds;
  const GroundPoint centre = GroupCentre(group_);
  OnFootReport report{};
  report.position = {centre.x + kGroupRadius * std::cos(angle),
                     centre.y + kGroupRadius * std::sin(angle), kGroundZ};
  report.rotation = {1, 0, 0, 0};
  report.health = kFullHealth;
  const float speed = kWalkRadiansPerSecond * kGroupRadius / 50.0f;
  report.velocity = {-speed * std::sin(angle), speed * std::cos(angle), 0};
  report.animation = static_cast<uint32_t>(nowUs);
  net::BitStream message;
  message.Write(uint8_t{ID_PLAYER_SYNC});
  message.WriteBytes(&report, sizeof report);
  client_->Send(message, PacketReliability::UnreliableSequenced, 1);
}
