/*
 * Plays one slot as a chain of lives, each a state machine driven from two sides. Step is the side
 * of the clock: it starts a life, pumps the network, ends lives that are closed, stuck or over,
 * and sends reports and actions while playing. HandleMessage is the side of the server: its
 * answers move the life from one stage to the next. The client exists only during a life, so a
 * null client_ means that the slot rests. Every random choice comes from the slot's own generator.
 */
#include "soak_client.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>

#include "load_layout.h"
#include "net/wire/message_reader.h"
#include "protocol/message_ids.h"
#include "protocol/rpc_ids.h"
#include "protocol/sync_reports.h"
#include "soak_scripts.h"
#include "support/net/join_request.h"

namespace {

constexpr int64_t kSecondUs = 1'000'000;
// Ten reports a second for each playing slot.
constexpr int64_t kReportIntervalUs = 100'000;
// A life that has not reached play by then is given up and counted.
constexpr int64_t kJoinLimitUs = 45 * kSecondUs;
constexpr int kPlayersPerGroup = 10;
constexpr float kGroundZ = 10.0f;
constexpr uint8_t kFullHealth = 100;
constexpr uint16_t kNoKiller = 0xFFFF;
constexpr uint16_t kPlayerIdRange = 200;
constexpr uint16_t kVehicleIdRange = 80;

constexpr std::string_view kChatLines[] = {"hello", "anyone here?", "gg",
                                           "brb",   "lag again",    "who wants a race"};

}  // namespace

// The seed depends on the number alone, so slots draw different sequences. The multiplication is
// unsigned and wraps: slot 1 gets 2654435761, slot 2 gets 1013904226.
SoakClient::SoakClient(SoakShared& shared, int number, std::string address)
    : shared_(shared),
      number_(number),
      address_(std::move(address)),
      random_(static_cast<uint32_t>(number) * 2654435761u) {
  // The slots do not all set out at once.
  restUntilUs_ = Between(0, 20 * kSecondUs);
}

SoakClient::~SoakClient() = default;

// The names stand in the order of the Stage enum, and stuckAt is indexed the same way, so a new
// stage needs its place in all three. An index past the end gives "?".
const char* SoakClient::StageName(size_t stage) {
  constexpr const char* kNames[] = {
      "resting",         "connecting", "joining", "choosing a class",
      "asking to spawn", "playing",    "dead",    "between gamemodes"};
  return stage < std::size(kNames) ? kNames[stage] : "?";
}

// Both ends are included and lowUs must not exceed highUs. It serves for plain choices as well as
// times: Between(0, 9) has ten outcomes.
int64_t SoakClient::Between(int64_t lowUs, int64_t highUs) {
  return std::uniform_int_distribution<int64_t>(lowUs, highUs)(random_);
}

// Step passes port 0 for a fresh start; a reconnect passes the port of the life before. Everything
// that belongs to one life has to be reset here, as the object outlives it.
void SoakClient::BeginLife(int64_t nowUs, uint16_t localPort) {
  client_ = std::make_unique<GameClient>(shared_.serverPort, address_.c_str(), localPort);
  client_->SetMessageHandler([this](const MessageView& message) { return HandleMessage(message); });
  // A reconnect comes here with the old life's link still in place; what that link still held is
  // dropped with it.
  link_.reset();
  if (shared_.link.IsSimulated()) {
    // A life's round trip is drawn afresh, as a player who comes back may come by another way.
    link_.emplace(shared_.link, number_ * 7919 + lives_, shared_.noWindow);
    // Must be set before StartConnecting, so that the very first datagram also passes through the
    // link. It reads the clock itself, as the client may send later than the step's nowUs.
    client_->SetDatagramSink([this](std::span<const uint8_t> datagram) {
      link_->Take(LinkSimulator::kOut, shared_.clock.NowUs(), datagram);
    });
  }
  ++lives_;
  client_->StartConnecting();
  ++shared_.counters.connects;
  stage_ = Stage::Connecting;
  lifeStartUs_ = nowUs;
  hasSpawned_ = false;
  hasGameModeEnded_ = false;
  dialog_ = -1;
  // Most lives are short, so that the slots turn over many times in a run.
  lifeEndUs_ = nowUs + Between(15 * kSecondUs, 90 * kSecondUs);
  // Rolls 0 to 3 leave with a notice, 4 to 6 fall silent and 7 to 9 reconnect: 40, 30 and 30
  // percent.
  const int roll = static_cast<int>(Between(0, 9));
  ending_ = roll < 4 ? Ending::Notice : roll < 7 ? Ending::Silence : Ending::Reconnect;
}

// Without a simulated link the client does its own receiving and sending. With one, datagrams go
// from the socket into the link, those due go to the client, the client tends its timers, and what
// is due outward goes to the socket.
void SoakClient::Pump(int64_t nowUs) {
  if (!link_) return client_->Pump();
  client_->Socket().Drain(
      [&](std::span<const uint8_t> datagram) { link_->Take(LinkSimulator::kIn, nowUs, datagram); });
  // Handing a datagram to the client may end its life and with it the link, so the due ones are
  // taken out first.
  std::vector<std::vector<uint8_t>> due;
  link_->Release(LinkSimulator::kIn, nowUs, [&](std::span<const uint8_t> datagram) {
    due.emplace_back(datagram.begin(), datagram.end());
  });
  // Kept only to be compared: a different or null client_ afterwards means that this life ended
  // during the loop.
  GameClient* const client = client_.get();
  for (const std::vector<uint8_t>& datagram : due) {
    if (client_.get() != client) return;
    client_->HandleDatagram(datagram);
  }
  // Asked again after the loop, since the last datagram may be the one that ended the life.
  if (client_.get() != client) return;
  client_->Tend();
  // Runs after Tend, so that what Tend has just sent can leave in this same pass if it is already
  // due.
  link_->Release(LinkSimulator::kOut, nowUs, [&](std::span<const uint8_t> datagram) {
    client_->Socket().SendTo(client_->Server(), datagram);
  });
}

// Passing INT64_MAX as the time makes every outgoing datagram due, whatever its delay. It sends
// through the client's socket, so it must run before client_ is reset.
void SoakClient::FlushLink() {
  if (!link_ || !client_) return;
  link_->Release(LinkSimulator::kOut, INT64_MAX, [&](std::span<const uint8_t> datagram) {
    client_->Socket().SendTo(client_->Server(), datagram);
  });
}

void SoakClient::Rest(int64_t nowUs, int64_t forUs) {
  // The client goes before the link, because its datagram sink writes into the link.
  client_.reset();
  link_.reset();
  stage_ = Stage::Resting;
  restUntilUs_ = nowUs + forUs;
}

// Needs a live client. Afterwards the slot either rests or already has a new client, so the caller
// must not go on with the old life.
void SoakClient::EndLife(int64_t nowUs) {
  switch (ending_) {
    case Ending::Notice:
      client_->SendDisconnectNotice();
      // Rest destroys the link, and a notice still delayed in it would be lost.
      FlushLink();
      ++shared_.counters.leftWithNotice;
      Rest(nowUs, Between(kSecondUs, 5 * kSecondUs));
      break;
    case Ending::Silence:
      // Long enough for the server to time the old link out before the address comes back.
      ++shared_.counters.fellSilent;
      Rest(nowUs, Between(12 * kSecondUs, 20 * kSecondUs));
      break;
    case Ending::Reconnect: {
      // As a client that crashed and was started again: no notice, and the same port.
      const uint16_t port = client_->Address().port;
      // The old client has to be gone before BeginLife makes the new one; otherwise both would
      // hold the same port for a moment.
      client_.reset();
      ++shared_.counters.reconnectedAtOnce;
      BeginLife(nowUs, port);
      break;
    }
  }
}

// Only a life drawn to end with a notice sends one; the others just vanish. The rest until
// INT64_MAX keeps a later Step from starting another life.
void SoakClient::Finish() {
  if (client_ && ending_ == Ending::Notice) {
    client_->SendDisconnectNotice();
    FlushLink();
    client_->Pump();
  }
  client_.reset();
  link_.reset();
  stage_ = Stage::Resting;
  restUntilUs_ = INT64_MAX;
}

void SoakClient::Step(int64_t nowUs) {
  // Kept for HandleMessage, which is given no time of its own.
  nowUs_ = nowUs;
  if (!client_) {
    if (nowUs >= restUntilUs_) BeginLife(nowUs, 0);
    return;
  }
  Pump(nowUs);
  if (!client_) return;
  if (client_->State() == ClientState::Closed) {
    ++shared_.counters.closedByServer;
    ++shared_.counters.closedWith[client_->ClosingId()];
    Rest(nowUs, Between(2 * kSecondUs, 6 * kSecondUs));
    return;
  }
  // The change of stage makes this happen once in a life. Slot 7 joins as "Soak007", and under the
  // same name in every life.
  if (stage_ == Stage::Connecting && client_->State() == ClientState::Connected) {
    char name[24];
    std::snprintf(name, sizeof name, "Soak%03d", number_);
    client_->SendRpc(JoinRequest::kPlayerRpc,
                     JoinRequest::ForPlayer(client_->StartupValue(), name).Payload());
    stage_ = Stage::Joining;
  }
  // Applies only until the first spawn; a later return to the class choice is not timed.
  if (!hasSpawned_ && nowUs - lifeStartUs_ > kJoinLimitUs) {
    ++shared_.counters.stuck;
    ++shared_.counters.stuckAt[static_cast<size_t>(stage_)];
    Rest(nowUs, Between(2 * kSecondUs, 6 * kSecondUs));
    return;
  }
  // Holds at any stage, so a life may also end while dead or choosing a class.
  if (nowUs >= lifeEndUs_) {
    EndLife(nowUs);
    return;
  }
  if (stage_ == Stage::Dead && nowUs >= respawnUs_) ChooseClass();
  if (stage_ != Stage::Playing) return;
  if (nowUs >= nextReportUs_) {
    SendReport(nowUs);
    // Keeps the beat without catching up. A report due at 1,000,000 and sent at 1,030,000 puts the
    // next at 1,100,000; sent at 1,250,000, the next is due at once, and the missed ones are not
    // sent in a burst.
    nextReportUs_ = std::max(nextReportUs_ + kReportIntervalUs, nowUs);
  }
  if (nowUs >= nextActionUs_) {
    Act(nowUs);
    nextActionUs_ = nowUs + Between(kSecondUs / 2, 3 * kSecondUs);
  }
}

// May be called from any stage once joined. The stage is what makes HandleMessage take the
// server's answer.
void SoakClient::ChooseClass() {
  net::BitStream classIndex;
  classIndex.Write(static_cast<uint32_t>(Between(0, kSoakClassCount - 1)));
  client_->SendRpc(PlayerRequestClassRpc, classIndex);
  stage_ = Stage::ChoosingClass;
}

// Each answer counts only at the stage that waits for it, so a late or repeated one changes
// nothing.
bool SoakClient::HandleMessage(const MessageView& message) {
  const std::optional<ReceivedRpc> rpc = ReadWireRpc(message.bytes);
  if (!rpc) return true;
  switch (rpc->id) {
    case GameSettingsRpc:
      if (stage_ == Stage::Joining) {
        ++shared_.counters.joins;
        ChooseClass();
      } else if (stage_ == Stage::BetweenGameModes) {
        ++shared_.counters.respawnsAfterGameMode;
        ChooseClass();
      }
      break;
    // The stage stays at Joining, so the life lasts until the server closes it, the join limit
    // passes or its drawn end comes.
    case JoinRejectedRpc:
      // The name is still held by this slot's last life, until the server times it out.
      ++shared_.counters.joinsRefused;
      break;
    case GameModeEndedRpc:
      // A life still connecting or joining keeps its stage, so that the next game settings count
      // as its join and not as a return.
      if (stage_ != Stage::Connecting && stage_ != Stage::Joining) {
        stage_ = Stage::BetweenGameModes;
        dialog_ = -1;
      }
      break;
    case PlayerRequestClassRpc:
      if (stage_ == Stage::ChoosingClass) {
        client_->SendRpc(PlayerRequestSpawnRpc);
        stage_ = Stage::AskingToSpawn;
      }
      break;
    case PlayerRequestSpawnRpc:
      if (stage_ == Stage::AskingToSpawn) {
        client_->SendRpc(PlayerSpawnRpc);
        ++shared_.counters.spawns;
        hasSpawned_ = true;
        stage_ = Stage::Playing;
        // A random first delay keeps slots that spawn together from reporting in step.
        nextReportUs_ = nowUs_ + Between(0, kReportIntervalUs);
        nextActionUs_ = nowUs_ + Between(kSecondUs / 2, 2 * kSecondUs);
      }
      break;
    case ShowPlayerDialogRpc: {
      MessageReader reader(rpc->payload.data(), static_cast<size_t>(rpc->bitCount));
      const auto dialog = reader.Read<uint16_t>();
      // A newer dialog replaces an unanswered one. The id is 16 bits wide and dialog_ is an int,
      // so -1 can never be a real id.
      if (reader.Ok()) dialog_ = dialog;
      break;
    }
    default:
      break;
  }
  // Nothing is kept: a long life would otherwise hoard every message.
  return true;
}

// Commands carry a 32-bit length and chat an 8-bit one, so chat text must stay within 255 bytes.
// "gg" goes out as one length byte and two letters.
void SoakClient::SendText(uint8_t rpc, std::string_view text, bool isCommand) {
  net::BitStream payload;
  if (isCommand) {
    payload.Write(static_cast<uint32_t>(text.size()));
  } else {
    payload.Write(static_cast<uint8_t>(text.size()));
  }
  payload.WriteBytes(text.data(), text.size());
  client_->SendRpc(rpc, payload);
}

// Does one thing a call, and an open dialog comes before anything else. Otherwise one draw of ten
// decides: chat, commands and damage get two chances each, the rest one.
void SoakClient::Act(int64_t nowUs) {
  ++shared_.counters.actions;
  net::BitStream payload;
  if (dialog_ >= 0) {
    const std::string_view answer = kChatLines[Between(0, std::size(kChatLines) - 1)];
    payload.Write(static_cast<uint16_t>(dialog_));
    payload.Write(uint8_t{1});
    payload.Write(int16_t{-1});
    payload.Write(static_cast<uint8_t>(answer.size()));
    payload.WriteBytes(answer.data(), answer.size());
    client_->SendRpc(PlayerDialogResponseRpc, payload);
    ++shared_.counters.dialogsAnswered;
    dialog_ = -1;
    return;
  }
  switch (Between(0, 9)) {
    case 0:
    case 1:
      SendText(PlayerTextRpc, kChatLines[Between(0, std::size(kChatLines) - 1)], false);
      break;
    case 2:
    case 3:
      SendText(CommandTextRpc, kSoakCommands[Between(0, std::size(kSoakCommands) - 1)], true);
      break;
    // This leaves Playing, so reports and actions stop until the server has let the player spawn
    // again.
    case 4:
      // Back to the class choice, as after pressing its key.
      ChooseClass();
      break;
    case 5:
      payload.Write(static_cast<uint8_t>(Between(0, 54)));
      // One death in four names no killer. The cast matters: Between returns 64 bits, and the
      // field must be 16 bits wide on both branches.
      payload.Write(Between(0, 3) == 0 ? kNoKiller
                                       : static_cast<uint16_t>(Between(0, kPlayerIdRange - 1)));
      client_->SendRpc(PlayerDeathRpc, payload);
      stage_ = Stage::Dead;
      respawnUs_ = nowUs + Between(kSecondUs, 3 * kSecondUs);
      break;
    case 6:
      // Ids are drawn blindly from 0 to 199, without asking who is connected.
      payload.Write(static_cast<uint16_t>(Between(0, kPlayerIdRange - 1)));
      payload.Write(uint8_t{0});
      client_->SendRpc(PlayerClickPlayerRpc, payload);
      break;
    case 7:
      client_->SendRpc(ScoresAndPingsRpc);
      break;
    case 8:
      payload.Write(static_cast<uint16_t>(Between(1, kVehicleIdRange)));
      payload.Write(uint8_t{0});
      client_->SendRpc(Between(0, 1) == 0 ? PlayerEnterVehicleRpc : PlayerExitVehicleRpc, payload);
      break;
    default:
      payload.Write(Between(0, 1) == 0);
      payload.Write(static_cast<uint16_t>(Between(0, kPlayerIdRange - 1)));
      payload.Write(static_cast<int32_t>(Between(0, 100)));
      payload.Write(static_cast<int32_t>(Between(0, 46)));
      payload.Write(static_cast<int32_t>(Between(3, 9)));
      client_->SendRpc(DamageRpc, payload);
      break;
  }
}

// Walks the members of a group round a common centre, evenly spaced. Slot 23 is place 3 of group
// 2, so it starts from 3/10 of a turn, about 1.88 radians. At 0.3 radians a second a round takes
// about 21 seconds.
void SoakClient::SendReport(int64_t nowUs) {
  ++shared_.counters.reports;
  const int group = number_ / kPlayersPerGroup;
  const float seconds = static_cast<float>(nowUs) / 1e6f;
  const float angle = 2 * std::numbers::pi_v<float> *
                          static_cast<float>(number_ % kPlayersPerGroup) / kPlayersPerGroup +
                      0.3f * seconds;
  const GroundPoint centre = GroupCentre(group);
  // Zeroed first, so that fields not set below go out as zeros.
  OnFootReport report{};
  report.position = {centre.x + kGroupRadius * std::cos(angle),
                     centre.y + kGroupRadius * std::sin(angle), kGroundZ};
  report.rotation = {1, 0, 0, 0};
  report.health = kFullHealth;
  // The low 32 bits of the time, so the value differs from one report to the next.
  report.animation = static_cast<uint32_t>(nowUs);
  net::BitStream message;
  message.Write(uint8_t{ID_PLAYER_SYNC});
  // The struct is sent as it lies in memory, so its layout is the wire format.
  message.WriteBytes(&report, sizeof report);
  // A lost report is not sent again; the next one takes its place.
  client_->Send(message, PacketReliability::UnreliableSequenced, 1);
}
