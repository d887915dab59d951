// The packet pump: every message that the network hands up in a tick, by its id, to the handler
// of its kind. The synchronisation reports are checked here and handed to the player who sent
// them; a script may remove him, or the vehicle he reports, inside any event that a report raises,
// so each handler holds both across the calls and stops once either is gone.
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <span>

#include "base/byte_order.h"
#include "base/text.h"
#include "protocol/message_ids.h"
#include "server/console/commands.h"
#include "server/console/settings.h"
#include "server/console/variable_store.h"
#include "server/game_events.h"
#include "server/game_server.h"
#include "server/log.h"
#include "server/packet_id.h"
#include "server/world/geometry.h"
#include "server/world/object_pool.h"
#include "server/world/player_pool.h"
#include "server/world/vehicle_pool.h"

namespace {

constexpr uint32_t kAdminColour = 0xFFFFFFFF;
constexpr uint32_t kMaxRconCommandLength = 256;
constexpr int32_t kMsPerSecond = 1000;
// Ids above this kick; the id itself passes, and the player decides what it means.
constexpr uint16_t kHighestTolerableVehicleId = 2000;

// The bytes behind the message id, which stands at byte 5 behind a time stamp.
std::span<const uint8_t> ReportBody(const Packet& packet) {
  const std::span<const uint8_t> bytes(packet.bytes, packet.byteLength);
  const size_t idOffset = IsTimestampPacket(&packet) ? kTimePrefixBytes : 0;
  return bytes.size() > idOffset ? bytes.subspan(idOffset + 1) : std::span<const uint8_t>();
}

// A fixed report, copied out of the body; nothing when the body is shorter. Extra bytes are not
// read.
template <typename Report>
std::optional<Report> ReadReport(const Packet& packet) {
  const std::span<const uint8_t> body = ReportBody(packet);
  if (body.size() < sizeof(Report)) return std::nullopt;
  // A packed record's members may sit at any address, so it is made from its bytes, never by its
  // constructors.
  std::array<uint8_t, sizeof(Report)> bytes;
  std::memcpy(bytes.data(), body.data(), bytes.size());
  return std::bit_cast<Report>(bytes);
}

// The filterscripts, and the gamemode when they let the event pass; true when both exist and both
// let it pass. The gamemode is asked even when a filterscript removed the player meanwhile, as for
// every event; what the answer is worth then is for the caller to decide.
template <typename... Parameters>
bool BothHostsPass(GameServer& game, const Event<Parameters...>& event,
                   std::type_identity_t<Parameters>... arguments) {
  FilterScripts* filterScripts = FilterScriptsOf(game);
  GameMode* gameMode = GameModeOf(game);
  if (!filterScripts || !gameMode) return false;
  if (filterScripts->Raise(event, arguments...) == 0) return false;
  gameMode = GameModeOf(game);
  return gameMode && gameMode->Raise(event, arguments...) != 0;
}

}  // namespace

void GameServer::ProcessPackets() {
  if (!networkStarted_) return;
  while (Packet* packet = net_->PopPacket()) {
    DispatchPacket(*packet);
    net_->FreePacket(packet);
  }
}

void GameServer::DispatchPacket(const Packet& packet) {
  switch (GetPacketId(&packet)) {
    case ID_OPEN_REQUEST:
      return HandleNewIncomingConnection(packet);
    case ID_DISCONNECT_NOTICE:
      return HandleDisconnection(packet);
    case ID_CONNECTION_DROPPED:
      return HandleConnectionLost(packet);
    case ID_TAMPERED_PACKET:
      return HandleModifiedPacket(packet);
    case ID_VEHICLE_SYNC:
      return HandleVehicleSync(packet);
    case ID_RCON_COMMAND:
      return HandleRconCommand(packet);
    case ID_AIM_SYNC:
      return HandleAimSync(packet);
    case ID_WEAPONS_UPDATE:
      return HandleWeaponsUpdate(packet);
    case ID_STATS_UPDATE:
      return HandleStatsUpdate(packet);
    case ID_WEAPON_SHOT_SYNC:
      return HandleBulletSync(packet);
    case ID_PLAYER_SYNC:
      return HandlePlayerSync(packet);
    case ID_UNOCCUPIED_SYNC:
      return HandleUnoccupiedSync(packet);
    case ID_TRAILER_SYNC:
      return HandleTrailerSync(packet);
    case ID_PASSENGER_SYNC:
      return HandlePassengerSync(packet);
    case ID_SPECTATOR_SYNC:
      return HandleSpectatorSync(packet);
    default:
      return;
  }
}

void GameServer::HandleNewIncomingConnection(const Packet& packet) {
  const std::string address = packet.senderId.FormatAddress(false);
  // Not bounded as a stranger's lines are: the sender has answered its cookie and holds a slot, and
  // operators keep this line of every connection.
  ServerLog("[connection] incoming connection: %s id: %u", packet.senderId.FormatAddress().c_str(),
            static_cast<unsigned>(packet.slotIndex));
  FilterScripts* filterScripts = FilterScriptsOf(*this);
  GameMode* gameMode = GameModeOf(*this);
  if (!filterScripts || !gameMode) return;
  filterScripts->Raise(events::OnIncomingConnection, packet.slotIndex, address,
                       packet.senderId.port);
  if ((gameMode = GameModeOf(*this))) {
    gameMode->Raise(events::OnIncomingConnection, packet.slotIndex, address, packet.senderId.port);
  }
}

void GameServer::HandleDisconnection(const Packet& packet) {
  if (playerPool)
    playerPool->RemovePlayer(packet.slotIndex, static_cast<uint8_t>(LeaveReason::Quit));
}

void GameServer::HandleConnectionLost(const Packet& packet) {
  if (playerPool)
    playerPool->RemovePlayer(packet.slotIndex, static_cast<uint8_t>(LeaveReason::TimedOut));
}

void GameServer::HandleModifiedPacket(const Packet& packet) {
  ServerLogFrom(packet.senderId.binaryAddress, "Packet was modified, sent by id: %d, ip: %s",
                packet.slotIndex, packet.senderId.FormatAddress().c_str());
}

void GameServer::HandleRemotePortRefused(const Packet& packet) {
  ServerLog("Remote Port Refused for Player: %u\n", static_cast<unsigned>(packet.slotIndex));
}

std::shared_ptr<Player> GameServer::ReportingPlayer(const Packet& packet) const {
  if (state_ != GameState::Running || !playerPool) return nullptr;
  return playerPool->Hold(packet.slotIndex);
}

bool GameServer::StillHolds(const std::shared_ptr<Player>& player) const {
  return player && playerPool && playerPool->Holds(player->id, player.get());
}

void GameServer::ApplyUpdateVeto(const std::shared_ptr<Player>& player) {
  if (!StillHolds(player)) return;
  const bool relayed = BothHostsPass(*this, events::OnPlayerUpdate, player->id);
  // Without both hosts nobody can veto.
  if (!FilterScriptsOf(*this) || !GameModeOf(*this)) return;
  if (!relayed && StillHolds(player)) player->pendingReport = PendingReport::None;
}

void GameServer::HandlePlayerSync(const Packet& packet) {
  const std::optional<OnFootReport> report = ReadReport<OnFootReport>(packet);
  const std::shared_ptr<Player> player = ReportingPlayer(packet);
  if (!report || !player) return;
  if (!IsPlausibleVelocity(report->velocity) || !IsPlausiblePosition(report->position)) return;
  player->ApplyOnFootReport(*report);
  ApplyUpdateVeto(player);
}

void GameServer::HandleVehicleSync(const Packet& packet) {
  const std::optional<DriverReport> report = ReadReport<DriverReport>(packet);
  const std::shared_ptr<Player> player = ReportingPlayer(packet);
  if (!report || !player) return;
  if (report->vehicleId > kHighestTolerableVehicleId) return KickPlayer(player->id);
  if (!IsPlausibleVelocity(report->velocity) || !IsPlausiblePosition(report->position)) return;
  player->ApplyDriverReport(*report);
  ApplyUpdateVeto(player);
}

void GameServer::HandlePassengerSync(const Packet& packet) {
  const std::optional<PassengerReport> report = ReadReport<PassengerReport>(packet);
  const std::shared_ptr<Player> player = ReportingPlayer(packet);
  if (!report || !player) return;
  if (report->vehicleId > kHighestTolerableVehicleId) return KickPlayer(player->id);
  player->ApplyPassengerReport(*report);
  ApplyUpdateVeto(player);
}

void GameServer::HandleSpectatorSync(const Packet& packet) {
  const std::optional<SpectatorReport> report = ReadReport<SpectatorReport>(packet);
  const std::shared_ptr<Player> player = ReportingPlayer(packet);
  if (!report || !player) return;
  player->ApplySpectatorReport(*report);
  ApplyUpdateVeto(player);
}

void GameServer::HandleAimSync(const Packet& packet) {
  const std::optional<AimReport> report = ReadReport<AimReport>(packet);
  const std::shared_ptr<Player> player = ReportingPlayer(packet);
  if (report && player) player->StoreAimReport(*report);
}

void GameServer::HandleTrailerSync(const Packet& packet) {
  const std::optional<TrailerReport> report = ReadReport<TrailerReport>(packet);
  const std::shared_ptr<Player> player = ReportingPlayer(packet);
  if (!report || !player) return;
  if (!IsPlausibleVelocity(report->velocity) || !IsPlausiblePosition(report->position)) return;
  player->ApplyTrailerReport(*report);
}

void GameServer::HandleWeaponsUpdate(const Packet& packet) {
  const std::optional<WeaponsReport> report = ReadReport<WeaponsReport>(packet);
  const std::shared_ptr<Player> player = ReportingPlayer(packet);
  if (!report || !player) return;
  player->targetPlayer = report->targetPlayer;
  player->targetActor = report->targetActor;
  // Only whole entries are read; the count is one byte on the client's side.
  const std::span<const uint8_t> entries = ReportBody(packet).subspan(sizeof(WeaponsReport));
  const auto count = static_cast<uint8_t>(entries.size() / sizeof(WeaponsReportEntry));
  for (size_t i = 0; i < count; ++i) {
    WeaponsReportEntry entry;
    std::memcpy(&entry, entries.data() + i * sizeof entry, sizeof entry);
    if (entry.slot >= kWeaponSlots) continue;
    player->weapons[entry.slot] = entry.weaponId;
    player->ammo[entry.slot] = entry.ammunition;
  }
}

void GameServer::HandleStatsUpdate(const Packet& packet) {
  const std::optional<StatsReport> report = ReadReport<StatsReport>(packet);
  const PlayerIndex id = packet.slotIndex;
  // Trusted, and taken between gamemodes as well.
  if (!report || !playerPool || !playerPool->IsConnected(id)) return;
  playerPool->money[id] = report->money;
  playerPool->drunkLevel[id] = report->drunkLevel;
}

void GameServer::HandleBulletSync(const Packet& packet) {
  std::optional<ShotReport> report = ReadReport<ShotReport>(packet);
  const std::shared_ptr<Player> player = ReportingPlayer(packet);
  if (!report || !player) return;
  // The client cannot tell a global object from one of its own; the server can.
  if (report->hitType == ShotHit::Object && objectPool && !objectPool->Get(report->hitId) &&
      objectPool->GetForPlayer(player->id, report->hitId)) {
    report->hitType = ShotHit::PlayerObject;
  }
  player->lastShot = *report;
  const ShotReport& shot = *report;
  if (BothHostsPass(*this, events::OnPlayerWeaponShot, player->id, shot.weaponId,
                    static_cast<uint8_t>(shot.hitType), shot.hitId, shot.hitOffset.x,
                    shot.hitOffset.y, shot.hitOffset.z) &&
      StillHolds(player)) {
    player->RelayShotReport(shot);
  }
}

void GameServer::HandleUnoccupiedSync(const Packet& packet) {
  const std::optional<UnoccupiedReport> report = ReadReport<UnoccupiedReport>(packet);
  const std::shared_ptr<Player> player = ReportingPlayer(packet);
  if (!report || !player || !vehiclePool) return;
  const VehicleIndex vehicleId = report->vehicleId;
  const std::shared_ptr<Vehicle> vehicle = vehiclePool->Hold(vehicleId);
  if (!vehicle || !player->streamedVehicles.Has(vehicleId)) return;
  // Nothing from the client that no later test covers may reach the vehicle's placement.
  if (!Player::IsSoundReport(*report)) return;
  const bool fromPassenger = report->seat != 0;
  if (fromPassenger) {
    // Only a passenger of this very vehicle reports it from a seat.
    if (vehicle->HasDriver() || player->State() != PlayerState::Passenger ||
        player->vehicle != vehicleId) {
      return;
    }
  } else if (vehicle->IsOccupied() || vehiclePool->GetNearestPlayer(vehicleId) != player->id) {
    return;
  }
  const Vector3 position = report->position;
  const Vector3 velocity = report->velocity;
  if (!BothHostsPass(*this, events::OnUnoccupiedVehicleUpdate, vehicleId, player->id, report->seat,
                     position.x, position.y, position.z, velocity.x, velocity.y, velocity.z)) {
    return;
  }
  if (!StillHolds(player) || !vehiclePool || !vehiclePool->Holds(vehicleId, vehicle.get())) return;
  const GameMatrix matrix{report->right, report->up, CrossProduct(report->right, report->up),
                          position};
  vehicle->ApplyReport(player->id, matrix, report->vehicleHealth, /*trailerId=*/0, fromPassenger);
  player->StoreUnoccupiedReport(*report);
}

void GameServer::HandleRconCommand(const Packet& packet) {
  const std::span<const uint8_t> body = ReportBody(packet);
  const std::shared_ptr<Player> player = ReportingPlayer(packet);
  if (!player || body.size() < sizeof(uint32_t)) return;
  const auto length = LoadLittleEndian<uint32_t>(&body[0]);
  if (length < 1 || length > kMaxRconCommandLength || body.size() - sizeof(uint32_t) < length) {
    return;
  }
  // The text ends at its first zero, as a zero-filled buffer reads it.
  const std::string text(
      UpToTerminator({reinterpret_cast<const char*>(body.data() + sizeof(uint32_t)), length}));
  const PlayerIndex id = player->id;
  const std::string name = playerPool->name[id];

  if (playerPool->admin[id]) {
    if (text.empty()) {
      SendMessageToPlayer(id, kAdminColour, "You forgot the RCON command!");
      return;
    }
    // A command that sets a password must not leave it in the log.
    ServerLog("RCON (In-Game): Player [%s] sent command: %s", name.c_str(),
              CommandLineForLog(text).c_str());
    // Every line that the command logs goes back to him.
    const LogEcho echo(LogEcho::Route::InGame, [this, id](std::string_view line) {
      SendMessageTextToPlayer(id, kAdminColour, line);
    });
    Console().RunConsoleLine(text);
    return;
  }

  const size_t wordEnd = std::min(text.find(' '), text.size());
  if (!EqualsNoCase(std::string_view(text).substr(0, wordEnd), "login")) return;
  const size_t passwordStart = text.find_first_not_of(' ', wordEnd);
  if (passwordStart == text.npos) return;
  const std::string password =
      text.substr(passwordStart, text.find(' ', passwordStart) - passwordStart);
  // An address that guessed too often, here or on the query port, is not heard: its attempt
  // fails whatever the password, and it is banned for the rest of its stop.
  const uint32_t binaryAddress = packet.senderId.binaryAddress;
  const NetTime nowMs = GetTime();
  const int32_t stoppedMs = logins_.StoppedForMs(binaryAddress, nowMs);
  // The time that the comparison takes tells nothing about the password.
  const bool success = stoppedMs == 0 && IsRconPassword(password);
  // Counted before the scripts hear of it, so that a script that kicks the player cannot spare him.
  int32_t banMs = stoppedMs;
  if (success) {
    logins_.CountSuccess(binaryAddress);
  } else if (stoppedMs == 0) {
    banMs = logins_.CountFailure(binaryAddress, nowMs);
  }
  const std::string address = packet.senderId.FormatAddress(false);
  RaiseInFilterScriptsThenGameMode(*this, events::OnRconLoginAttempt, address, password,
                                   success ? 1 : 0);
  if (StillHolds(player)) {
    if (success) {
      playerPool->admin[id] = true;
      ServerLog("RCON (In-Game): Player #%d (%s) has logged in.", id, name.c_str());
      SendMessageToPlayer(id, kAdminColour, "SERVER: You are logged in as admin.");
    } else if (stoppedMs == 0) {
      ServerLog("RCON (In-Game): Player #%d (%s) failed login.", id, name.c_str());
      SendMessageToPlayer(id, kAdminColour,
                          "SERVER: Bad admin password. Repeated attempts will get you banned.");
    }
  }
  if (banMs == 0) return;
  if (stoppedMs == 0) {
    ServerLog("Banning %s for %d seconds after repeated failed remote console logins.",
              address.c_str(), banMs / kMsPerSecond);
  }
  bans_.BlockIp(address.c_str(), static_cast<NetTime>(banMs));
  if (StillHolds(player)) KickPlayer(id);
}
