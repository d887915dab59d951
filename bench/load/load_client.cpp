/*
 * Drives one simulated player through its whole life: the handshake, the chain of join requests,
 * the timed walking reports and chat lines, and the leaving and joining again. Datagrams reach the
 * game client either straight from the socket or through the simulated link, and its message
 * handler passes relays and remote calls on to the measuring code. The stage gates almost
 * everything: replies move it forward, and the sending methods answer INT64_MAX until it is
 * Playing. The methods that send or release return the time at which they next want to be called.
 * The receive time and the figures pointer are set just before a datagram is delivered, because
 * the handlers read both.
 */
#include "load_client.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "load_layout.h"
#include "net/wire/bit_stream.h"
#include "net/wire/message_reader.h"
#include "protocol/message_ids.h"
#include "protocol/rpc_ids.h"
#include "protocol/sync_reports.h"
#include "support/net/join_request.h"

namespace {

constexpr float kGroundZ = 10.0f;
// A full round takes 2 * pi / 0.3, about 21 seconds.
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
// A message number comes round again after 65536 messages; a copy that comes so long after the
// last one is taken for a new message.
constexpr int64_t kCopiesMemoryUs = 5'000'000;
constexpr int64_t kRoundTripSampleUs = 1'000'000;
// "P0042 #17": the sender's number and the line's.
constexpr char kChatFormat[] = "P%04d #%d";

}  // namespace

// Negative times go into the first bucket, and anything of five seconds or more into the extra
// last one, so the index stays inside the array. 45 microseconds land in bucket 45 / 20 = 2.
void LatencyHistogram::Add(int64_t microseconds) {
  const auto bucket = static_cast<size_t>(std::max<int64_t>(microseconds, 0) / kBucketUs);
  ++buckets_[std::min(bucket, kBuckets)];
  ++count_;
}

void LatencyHistogram::Merge(const LatencyHistogram& other) {
  for (size_t i = 0; i < buckets_.size(); ++i) buckets_[i] += other.buckets_[i];
  count_ += other.count_;
}

// Walks up the buckets until they hold the wanted share of the samples, and returns that bucket's
// upper edge, so the answer is rounded up by at most 20 microseconds. With five samples and a
// fraction of 0.5 the third is wanted, as ceil(2.5) is 3; if it lies in bucket 2, the result is
// 0.06 ms. An empty histogram gives 0.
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

// The generator is seeded from the client's number, so its draws repeat from run to run. The plus
// one matters: minstd_rand turns a seed of 0 into 1, and clients 0 and 1 would otherwise draw the
// same sequence.
LoadClient::LoadClient(PlayerID server, const std::string& address, int number, int group,
                       int placeInGroup, int groupSize, LoadShared& shared)
    : server_(server),
      address_(address),
      shared_(shared),
      number_(number),
      group_(group),
      placeInGroup_(placeInGroup),
      groupSize_(groupSize),
      random_(static_cast<uint32_t>(number + 1)),
      chatSeen_(static_cast<size_t>(groupSize)),
      latestChatLine_(static_cast<size_t>(groupSize), -1) {
  if (shared.link.IsSimulated()) {
    link_.emplace(shared.link, number, shared.windowStartUs);
  }
  // Must follow the creation of the link, since the datagram sink is installed only where a link
  // exists.
  MakeGameClient();
}

void LoadClient::MakeGameClient() {
  client_ = std::make_unique<GameClient>(server_, address_.c_str());
  // The handlers hold `this`, which stays valid because a LoadClient can be neither copied nor
  // moved.
  client_->SetMessageHandler([this](const MessageView& message) { return HandleMessage(message); });
  if (link_) {
    // What the client sends goes into the link here and reaches the socket only when
    // ReleaseWhenDue lets it out.
    client_->SetDatagramSink([this](std::span<const uint8_t> datagram) {
      link_->Take(LinkSimulator::kOut, shared_.clock.NowUs(), datagram);
    });
  }
}

// The end is exclusive. Until the run sets the window both bounds are INT64_MAX, and no real time
// lies inside.
bool LoadClient::IsInWindow(int64_t nowUs) const {
  return nowUs >= shared_.windowStartUs.load(std::memory_order_relaxed) &&
         nowUs < shared_.windowEndUs.load(std::memory_order_relaxed);
}

bool LoadClient::IsDueToLeave(int64_t nowUs) const {
  return stage_ != Stage::Waiting && nowUs >= leaveAtUs_;
}

// The old client is needed for the goodbye, so that comes before MakeGameClient replaces it. The
// chat line number runs on across joins; if it began again at 0, group mates would count the new
// lines as duplicates.
void LoadClient::Rejoin(int64_t nowUs) {
  // Half of them say goodbye; the others vanish, and the server times them out.
  if (stage_ == Stage::Playing && random_() % 2 == 0) client_->SendDisconnectNotice();
  MakeGameClient();
  nextReportUs_ = INT64_MAX;
  // StartChatting sets a time only while this is INT64_MAX, so without the reset the new stay
  // would keep the old schedule.
  nextChatUs_ = INT64_MAX;
  isInGroup_ = false;
  Start();
  leaveAtUs_ = nowUs + kLongestJoinUs;
}

void LoadClient::Start() {
  stage_ = Stage::Connecting;
  client_->StartConnecting();
}

// Discarding only empties the socket and counts: the client is neither fed nor tended. With a
// simulated link, datagrams are handed to the link first and delivered by ReleaseWhenDue, perhaps
// in a much later call.
void LoadClient::Receive(int64_t nowUs, bool isDiscarding, ClientFigures& figures) {
  const bool isInWindow = IsInWindow(nowUs);
  client_->Socket().Drain([&](std::span<const uint8_t> datagram) {
    if (isDiscarding) {
      ++figures.discarded;
      return;
    }
    // Recorded before the link has its say, so the sizes include datagrams that it then loses.
    if (isInWindow) windowSizes_.push_back(static_cast<uint16_t>(datagram.size()));
    if (!link_) {
      CountCopies(nowUs, datagram, nowUs, figures);
      receiveTimeUs_ = nowUs;
      DeliverDatagram(datagram, figures);
      return;
    }
    CountCopies(nowUs, datagram, link_->Take(LinkSimulator::kIn, nowUs, datagram), figures);
  });
  if (isDiscarding) return;
  if (link_) {
    ReleaseWhenDue(nowUs, figures);
  } else {
    Tend();
  }
}

// The figures pointer is set only for the length of this call; the relay and chat handlers count
// nothing while it is null.
void LoadClient::DeliverDatagram(std::span<const uint8_t> datagram, ClientFigures& figures) {
  figures_ = &figures;
  client_->HandleDatagram(datagram);
  figures_ = nullptr;
}

int64_t LoadClient::ReleaseWhenDue(int64_t nowUs, ClientFigures& figures) {
  if (!link_) return INT64_MAX;
  bool hasDelivered = false;
  const int64_t nextInUs =
      link_->Release(LinkSimulator::kIn, nowUs, [&](std::span<const uint8_t> datagram) {
        receiveTimeUs_ = nowUs;
        DeliverDatagram(datagram, figures);
        hasDelivered = true;
      });
  // As on loopback, what arrived is acknowledged at once, and the rest every tending.
  if (hasDelivered) Tend();
  // Comes after the tending, so that acknowledgements just queued are let out if due, and
  // otherwise count towards the next wake-up time.
  const int64_t nextOutUs = link_->Release(
      LinkSimulator::kOut, nowUs,
      [&](std::span<const uint8_t> datagram) { client_->Socket().SendTo(server_, datagram); });
  if (nowUs >= nextRoundTripSampleUs_) {
    const std::optional<double> outUs = link_->TakeMeanDelayUs(LinkSimulator::kOut);
    const std::optional<double> inUs = link_->TakeMeanDelayUs(LinkSimulator::kIn);
    // A sample needs a mean for both ways: 40,000 microseconds out and 35,000 in make 75 ms.
    if (stage_ == Stage::Playing && outUs && inUs) {
      roundTrips_.push_back({nowUs, (*outUs + *inUs) / 1000});
    }
    nextRoundTripSampleUs_ = nowUs + kRoundTripSampleUs;
  }
  // The sampling time is among the three, so a simulated link asks to be called again within a
  // second.
  return std::min({nextInUs, nextOutUs, nextRoundTripSampleUs_});
}

void LoadClient::CountCopies(int64_t nowUs, std::span<const uint8_t> datagram,
                             std::optional<int64_t> arrivalUs, ClientFigures& figures) {
  // Copies are recorded outside the window too, so that a resend inside it is recognised when the
  // first copy came before.
  if (stage_ != Stage::Playing || datagram.size() <= 3) return;
  if (nowUs >= nextCopiesPruneUs_) {
    std::erase_if(copies_, [&](const auto& entry) {
      return nowUs - entry.second.lastTakenUs > kCopiesMemoryUs;
    });
    nextCopiesPruneUs_ = nowUs + kCopiesMemoryUs;
  }
  const bool isInWindow = IsInWindow(nowUs);
  // The reader may not write, but takes no const bytes.
  wireScratch_.assign(datagram.begin(), datagram.end());
  net::BitStream stream(wireScratch_.data(), static_cast<unsigned>(wireScratch_.size()),
                        /*copy=*/false);
  if (!ReadWireAcks(stream, acksScratch_)) return;
  // Half the base round trip stands for the way of an acknowledgement back to the server.
  const int64_t ackWayUs = link_ ? link_->BaseRoundTripUs(nowUs) / 2 : 0;
  while (const std::optional<WireRecord> record = ReadWireRecord(stream)) {
    if (!IsReliable(record->reliability)) continue;
    // An existing entry is left untouched by try_emplace, so `copies` still tells of the earlier
    // copies when the number is not new.
    const auto [found, isNew] =
        copies_.try_emplace(record->number, Copies{nowUs, arrivalUs.value_or(INT64_MAX)});
    Copies& copies = found->second;
    // Pruning runs only every five seconds, so an entry can outlive its time. Such a stale one
    // starts afresh and falls through to be counted as a first copy.
    if (!isNew && nowUs - copies.lastTakenUs > kCopiesMemoryUs) {
      copies = {nowUs, arrivalUs.value_or(INT64_MAX)};
    } else if (!isNew) {
      if (isInWindow) {
        ++figures.copies.resends;
        // An earlier copy got through or is still on its way. If it arrives at 100 ms and the base
        // round trip is 80 ms, its acknowledgement can be back at 140 ms: a copy taken at 130 ms
        // is both needless and premature, one at 150 ms only needless.
        if (copies.firstArrivalUs != INT64_MAX) {
          ++figures.copies.needless;
          if (nowUs < copies.firstArrivalUs + ackWayUs) ++figures.copies.premature;
        }
      }
      // Updated after the counting, so that a copy is not judged against its own arrival.
      copies.lastTakenUs = nowUs;
      if (arrivalUs) copies.firstArrivalUs = std::min(copies.firstArrivalUs, *arrivalUs);
      continue;
    }
    if (isInWindow) ++figures.copies.firstCopies;
  }
}

void LoadClient::Tend() {
  client_->Tend();
  if (stage_ == Stage::Waiting || stage_ == Stage::Lost) return;
  if (client_->State() == ClientState::Closed) {
    stage_ = Stage::Lost;
    nextReportUs_ = INT64_MAX;
    // The minimum keeps an earlier deadline: a client whose join would run out in one second does
    // not gain another.
    leaveAtUs_ = std::min(leaveAtUs_, shared_.clock.NowUs() + kPauseAfterRefusalUs);
    return;
  }
  if (stage_ == Stage::Connecting && client_->State() == ClientState::Connected) {
    char name[16];
    std::snprintf(name, sizeof name, "Load%04d", number_);
    client_->SendRpc(JoinRequest::kPlayerRpc,
                     JoinRequest::ForPlayer(client_->StartupValue(), name).Payload());
    stage_ = Stage::Joining;
    // Other clients look up the sender of a relay here, perhaps from other worker threads, hence
    // the atomic. The plus one leaves 0 free to mean that nobody holds the id.
    if (client_->PlayerIndex() < shared_.numberOfPlayer.size()) {
      shared_.numberOfPlayer[client_->PlayerIndex()].store(number_ + 1, std::memory_order_relaxed);
    }
  }
}

bool LoadClient::HandleMessage(const MessageView& message) {
  if (message.bytes.empty()) return true;
  if (message.bytes[0] == ID_PLAYER_SYNC) {
    HandleRelay(message);
  } else if (const std::optional<ReceivedRpc> rpc = ReadWireRpc(message.bytes)) {
    HandleRpc(*rpc);
  }
  // Nothing is kept: a crowded client would otherwise hoard every message.
  return true;
}

void LoadClient::HandleRelay(const MessageView& message) {
  MessageReader reader(message.bytes.data(), static_cast<size_t>(message.bitCount));
  reader.SkipBits(8);
  const auto sender = reader.Read<uint16_t>();
  // Skips the middle of the relay to reach its last 32 bits: of a 200-bit message, 24 are the
  // head, 144 are skipped and 32 are the stamp.
  reader.SkipBits(message.bitCount - kRelayHeadBits - kAnimationBits);
  const auto stamp = reader.Read<uint32_t>();
  if (!reader.Ok() || message.bitCount < kRelayHeadBits + kAnimationBits || !figures_) return;
  ++figures_->relaysReceived;
  const int senderNumber = sender < shared_.numberOfPlayer.size()
                               ? shared_.numberOfPlayer[sender].load(std::memory_order_relaxed) - 1
                               : -1;
  // The server streams in for him only those near where it holds him, and other groups stand far
  // beyond the stream distance: a group mate's relay shows that he stands in his group.
  if (!isInGroup_ && senderNumber >= 0 && senderNumber / groupSize_ == group_) {
    isInGroup_ = true;
    StartChatting();
  }
  // The stamp is the low 32 bits of the send time, which a run never outlasts.
  const int64_t sentUs = static_cast<int64_t>(stamp);
  // The send time decides, not the arrival, so a relay sent just before the end still counts when
  // it arrives after it.
  if (sentUs < shared_.windowStartUs.load(std::memory_order_relaxed) ||
      sentUs >= shared_.windowEndUs.load(std::memory_order_relaxed)) {
    return;
  }
  ++figures_->relaysInWindow;
  ++relaysInWindow_;
  if (sender < sendersInWindow_.size()) sendersInWindow_.set(sender);
  figures_->latency.Add(receiveTimeUs_ - sentUs);
  if (!link_ || senderNumber < 0) return;
  const int64_t windowStartUs = shared_.windowStartUs.load(std::memory_order_relaxed);
  // Half the sender's round trip when he sent plus half the receiver's on arrival. With 80 ms and
  // 40 ms the legs take 60 ms, and a latency of 75 ms leaves an excess of 15 ms.
  const int64_t legsUs =
      (LinkSimulator::BaseRoundTripUs(shared_.link, senderNumber, sentUs, windowStartUs) +
       LinkSimulator::BaseRoundTripUs(shared_.link, number_, receiveTimeUs_, windowStartUs)) /
      2;
  figures_->excess.Add(receiveTimeUs_ - sentUs - legsUs);
}

// Each reply is acted on only in the stage that waits for it, and the stage then moves on, so a
// repeated reply does not send the next request twice. Chat is handled in any stage.
void LoadClient::HandleRpc(const ReceivedRpc& rpc) {
  const uint8_t id = rpc.id;
  if (id == PlayerTextRpc) return HandleChat(rpc);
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
    // Draws a stay from 3 seconds up to just under 30.
    leaveAtUs_ = receiveTimeUs_ + kShortestStayUs +
                 static_cast<int64_t>(random_() % (kLongestStayUs - kShortestStayUs));
    // The clients' reports are spread evenly over the interval.
    const int64_t phaseUs = (number_ * 7919 % 1000) * shared_.reportIntervalUs / 1000;
    nextReportUs_ = receiveTimeUs_ + phaseUs;
    // A group mate's relay may have come before this stage, when StartChatting had to turn it
    // down; whichever condition is met last starts the chat.
    StartChatting();
  }
}

// Until his reports have moved him into his group he stands where the server put him, among
// those who have not moved yet, who would hear his line.
void LoadClient::StartChatting() {
  if (stage_ != Stage::Playing || !isInGroup_ || nextChatUs_ != INT64_MAX) return;
  // The random start within one interval keeps the clients from all speaking at once.
  nextChatUs_ = receiveTimeUs_ + static_cast<int64_t>(random_() % kChatIntervalUs);
}

// The sender's id, the length, then the line as it was said.
void LoadClient::HandleChat(const ReceivedRpc& rpc) {
  constexpr size_t kTextStart = 3;
  if (!figures_ || rpc.payload.size() <= kTextStart) return;
  // The end is held to the payload, so a length byte larger than the text that follows does not
  // read past it.
  const std::string text(
      rpc.payload.begin() + kTextStart,
      rpc.payload.begin() + std::min<size_t>(rpc.payload.size(), kTextStart + rpc.payload[2]));
  int sender = -1;
  int line = -1;
  // The format that wrote the line also reads it, but here the 04 is a limit of four digits, so
  // client numbers must stay below 10000. Lines of another form are ignored.
  if (std::sscanf(text.c_str(), kChatFormat, &sender, &line) != 2 || line < 0) return;
  ++figures_->chatReceived;
  // Before he stands in his group he may stand within the radius of one that he is not in.
  if (sender / groupSize_ != group_) {
    if (isInGroup_) ++figures_->chat.strays;
    return;
  }
  const auto place = static_cast<size_t>(sender % groupSize_);
  if (line < kMostCheckedChatLines) {
    if (chatSeen_[place][static_cast<size_t>(line)]) {
      ++figures_->chat.duplicated;
      // Returns before the order check, so a repeated line is not counted as out of order as well.
      return;
    }
    chatSeen_[place][static_cast<size_t>(line)] = true;
  }
  if (line < latestChatLine_[place]) ++figures_->chat.outOfOrder;
  latestChatLine_[place] = std::max(latestChatLine_[place], line);
}

int64_t LoadClient::ChatWhenDue(int64_t nowUs) {
  if (stage_ != Stage::Playing) return INT64_MAX;
  // Client 0 sends at most one request a call until it has caught up with the shared counter.
  if (number_ == 0 &&
      statisticsRequestsSent_ < shared_.statisticsRequests.load(std::memory_order_relaxed)) {
    ++statisticsRequestsSent_;
    net::BitStream request;
    request.Write(static_cast<uint8_t>(std::strlen(kStatisticsRequest)));
    request.WriteBytes(std::string_view(kStatisticsRequest));
    client_->SendRpc(PlayerTextRpc, request);
  }
  if (nowUs < nextChatUs_) return nextChatUs_;
  char text[32];
  const int length = std::snprintf(text, sizeof text, kChatFormat, number_, nextChatLine_);
  net::BitStream line;
  line.Write(static_cast<uint8_t>(length));
  line.WriteBytes(std::string_view(text, static_cast<size_t>(length)));
  client_->SendRpc(PlayerTextRpc, line);
  if (IsInWindow(nowUs)) {
    if (firstChatInWindow_ < 0) firstChatInWindow_ = nextChatLine_;
    endOfChatInWindow_ = nextChatLine_ + 1;
  }
  ++nextChatLine_;
  // Counting from the due time keeps the rhythm: a line due at 10 s but sent at 10.2 s is followed
  // by one at 15 s. Sent at 16 s, the next comes at 21 s.
  nextChatUs_ += kChatIntervalUs;
  if (nextChatUs_ <= nowUs) nextChatUs_ = nowUs + kChatIntervalUs;
  return nextChatUs_;
}

int64_t LoadClient::ReportWhenDue(int64_t nowUs, ClientFigures& figures) {
  if (stage_ != Stage::Playing) return INT64_MAX;
  if (nowUs < nextReportUs_) return nextReportUs_;
  SendReport(nowUs);
  ++figures.reportsSent;
  if (IsInWindow(nowUs)) ++figures.reportsInWindow;
  nextReportUs_ += shared_.reportIntervalUs;
  // A worker that fell behind skips a report rather than sending two at once, which the server
  // would rightly fold into one relay.
  if (nextReportUs_ <= nowUs) nextReportUs_ = nowUs + shared_.reportIntervalUs;
  return nextReportUs_;
}

// The place on the circle follows from the time alone, so a skipped report leaves no error behind.
// In a group of four, place 1 walks a quarter turn ahead of place 0.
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
  // The velocity is the tangent of the circle: at angle 0 the player stands on the x side of the
  // centre and moves along y.
  report.velocity = {-speed * std::sin(angle), speed * std::cos(angle), 0};
  // HandleRelay reads this back as the send time, so it must use the same clock as the receive
  // times.
  report.animation = static_cast<uint32_t>(nowUs);
  net::BitStream message;
  message.Write(uint8_t{ID_PLAYER_SYNC});
  // The struct goes out byte for byte, so its layout in memory is the layout on the wire.
  message.WriteBytes(&report, sizeof report);
  client_->Send(message, PacketReliability::UnreliableSequenced, 1);
}
