// What a player does besides reporting: spawning, dying, entering and leaving vehicles, his colour,
// clock and skills, the models attached to his body, the mod shop and client checks, and the
// recording of his reports into a file that bots replay. Main thread only.
//
// An operation that raises an event holds the player, and after the event goes on only while the
// pool still has this very record: a script may kick him from inside any of them.
#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "base/clock.h"
#include "net/wire/bit_stream.h"
#include "protocol/channels.h"
#include "server/log.h"
#include "server/world/player.h"
#include "server/world/player_pool.h"
#include "server/world/weapon_names.h"
#include "server/world/world_events.h"

namespace {

// Opens every recording: `StartRecording` writes it as the file's first four bytes, ahead of the
// recording type.
constexpr int32_t kRecordingMarker = 1000;
// Counts the characters kept from the name, before the folder and the extension are added.
constexpr size_t kMaxRecordingNameLength = 255;
// What the vehicle-mod event reports when a player enters or leaves a mod shop.
constexpr uint32_t kModShopEventType = 4;

bool IsValidSlot(int slot) { return slot >= 0 && slot < kAttachedObjectSlots; }

// A null `record` makes the removal form, which ends after the false flag; otherwise the whole
// record follows a true one.
net::BitStream AttachmentMessage(PlayerIndex player, int slot, const AttachedObjectSlot* record) {
  net::BitStream message;
  message.Write<uint16_t>(player);
  message.Write<uint32_t>(static_cast<uint32_t>(slot));
  message.Write(record != nullptr);
  if (record) message.Write(*record);
  return message;
}

// Separators and dots go, so that a name cannot leave the folder or change the extension.
std::string RecordingFileName(std::string_view name) {
  // "../run.1" becomes "run1". The length limit counts kept characters only, so skipped ones use
  // up none of it.
  std::string kept;
  for (const char character : name) {
    if (character == '.' || character == '/' || character == '\\') continue;
    if (kept.size() == kMaxRecordingNameLength) break;
    kept.push_back(character);
  }
  // May be empty, for a name made of nothing but skipped characters; `StartRecording` refuses
  // that.
  return kept;
}

// Writes the values' bytes and flushes them, so that a full disk is noticed at this entry.
template <typename First, typename Second>
bool WriteWhole(std::FILE* file, const First& first, const Second& second) {
  // The values go out as they lie in memory, so their types fix the file's layout. A failure ends
  // the chain at once, which can leave part of an entry in the file.
  return std::fwrite(&first, sizeof first, 1, file) == 1 &&
         std::fwrite(&second, sizeof second, 1, file) == 1 && std::fflush(file) == 0;
}

// Returns a copy, empty when the pool is gone or the id is not connected, so a log line can still
// be written for someone who has left.
std::string ConnectedName(const PlayerPool* players, int id) {
  return players && players->IsConnected(id) ? players->name[id] : std::string();
}

}  // namespace

// Callers keep the result for the length of the operation, so that this record outlives a removal
// made by a script. Null without a pool.
std::shared_ptr<Player> Player::HoldSelf() const {
  const PlayerPool* players = game_.playerPool.get();
  return players ? players->Hold(id) : nullptr;
}

// Compares the record and not just the id: a newcomer may have taken the same id while a script
// ran, and he must not receive the rest of this player's operation.
bool Player::IsStillInGame() const {
  const PlayerPool* players = game_.playerPool.get();
  return players && players->Holds(id, this);
}

// `DoSpawn` does nothing until this has been called once.
void Player::StoreSpawnInfo(const SpawnInfo& info) {
  spawnInfo = info;
  spawnInfoSet = true;
}

void Player::DoSpawn() {
  if (!spawnInfoSet) return;
  const std::shared_ptr<Player> self = HoldSelf();
  if (PlayerPool* players = game_.playerPool.get()) {
    // Done before anything about him changes. The other players' scans stream him in again later,
    // with the team, skin and position of the new spawn.
    players->StreamOutPlayerForAll(id);
    if (!IsStillInGame()) return;
  }
  for (int slot = 0; slot < kAttachedObjectSlots; ++slot) {
    if (attachmentUsed[slot]) RemoveAttachedObject(slot);
  }
  // Component by component: the packed records hold their vectors at odd addresses.
  SetPosition({spawnInfo.position.x, spawnInfo.position.y, spawnInfo.position.z});
  // The last on-foot report takes the spawn position too, so it does not go on naming the place he
  // left.
  onFootReport.position.x = position_.x;
  onFootReport.position.y = position_.y;
  onFootReport.position.z = position_.z;
  vehicle = 0;
  controllable = true;
  SetCurrentWeapon(0);
  // Last, since the change of state can run scripts: they find position, vehicle and weapon
  // already set, and no step after it needs another test of the record.
  ChangeState(PlayerState::Spawned);
}

// Scripts can run twice here, at the change of state and at the death event, so the record is
// tested after each. The notice and the log line follow only if he is still in the game.
void Player::Die(uint8_t reason, PlayerIndex killer) {
  const std::shared_ptr<Player> self = HoldSelf();
  ChangeState(PlayerState::Wasted);
  if (!IsStillInGame()) return;
  RaiseInFilterScriptsThenGameMode(game_, events::OnPlayerDeath, id, killer, reason);
  if (!IsStillInGame()) return;

  net::BitStream notice;
  notice.Write<uint16_t>(id);
  game_.SendRpcToAll(PlayerDeathNoticeRpc, notice, id, kWorldChannel);

  if (game_.ChatLogging() != 0) {
    const PlayerPool* players = game_.playerPool.get();
    // Names are read after the event, so a killer whom a script removed inside it is logged with
    // an empty name.
    const std::string name = ConnectedName(players, id);
    if (killer == kNoPlayer) {
      ServerLog("[death] %s died %d", name.c_str(), reason);
    } else {
      ServerLog("[kill] %s killed %s %s", ConnectedName(players, killer).c_str(), name.c_str(),
                WeaponName(reason));
    }
  }
  // With the flags cleared, his next scan finds the pickups near him wanted but not in, and sends
  // them again.
  StreamOutAllPickups();
}

// Only announces the entry: `vehicle` and the state stay as they are. The event comes first, so a
// player kicked inside it is not relayed to his watchers.
void Player::EnterVehicle(VehicleIndex vehicleId, bool passenger) {
  const std::shared_ptr<Player> self = HoldSelf();
  RaiseInFilterScriptsThenGameMode(game_, events::OnPlayerEnterVehicle, id, vehicleId,
                                   static_cast<EventByte>(passenger));
  if (!IsStillInGame()) return;
  net::BitStream message;
  message.Write<uint16_t>(id);
  message.Write<uint16_t>(vehicleId);
  message.Write<uint8_t>(passenger);
  game_.SendRpcToPlayerStreamers(PlayerEnterVehicleRpc, message, id, kWorldChannel);
}

void Player::ExitVehicle(VehicleIndex vehicleId) {
  const std::shared_ptr<Player> self = HoldSelf();
  RaiseInFilterScriptsThenGameMode(game_, events::OnPlayerExitVehicle, id, vehicleId);
  if (!IsStillInGame()) return;
  net::BitStream message;
  message.Write<uint16_t>(id);
  message.Write<uint16_t>(vehicleId);
  game_.SendRpcToPlayerStreamers(PlayerExitVehicleRpc, message, id, kWorldChannel);
}

// Goes to everyone, not just those who have him streamed in. The stored value is what
// `StreamInForPlayer` sends later.
void Player::SetColor(uint32_t newColour) {
  colour = newColour;
  net::BitStream message;
  message.Write<uint16_t>(id);
  message.Write(colour);
  game_.SendRpcToAll(SetPlayerColorRpc, message, kNoPlayer, kWorldChannel);
}

void Player::SetTime(uint8_t hour, uint8_t minute) {
  net::BitStream message;
  message.Write(hour);
  message.Write(minute);
  game_.SendRpcToPlayer(SetPlayerTimeRpc, message, id, kWorldChannel);
  // Minutes since midnight: 13:30 gives 13 * 60 + 30 = 810.
  clock = static_cast<float>(hour * 60 + minute);
}

void Player::ToggleClock(uint8_t on) {
  clockOn = on;
  net::BitStream message;
  message.Write(on);
  game_.SendRpcToPlayer(TogglePlayerClockRpc, message, id, kWorldChannel);
}

void Player::SetSkillLevel(int skill, uint16_t level) {
  if (skill < 0 || skill >= kSkillCount) return;
  skillLevels[skill] = level;
  net::BitStream message;
  message.Write<uint16_t>(id);
  message.Write<uint32_t>(static_cast<uint32_t>(skill));
  message.Write(level);
  game_.SendRpcToPlayer(SetPlayerSkillLevelRpc, message, id, kWorldChannel);
  // The scans keep a player in these two states streamed out, so there is nobody to tell. Whoever
  // streams him in later gets all levels from `StreamInForPlayer`.
  if (state_ != PlayerState::None && state_ != PlayerState::Spectating) {
    game_.SendRpcToPlayerStreamers(SetPlayerSkillLevelRpc, message, id, kWorldChannel);
  }
}

// Updates the server's record alone and sends nothing. Weapon and ammunition share the slot index,
// and a slot out of range is ignored.
void Player::SetWeaponSlotData(int slot, uint8_t weapon, int32_t slotAmmo) {
  if (slot < 0 || slot >= kWeaponSlots) return;
  weapons[slot] = weapon;
  ammo[slot] = slotAmmo;
}

void Player::SetAttachedObject(int slot, const AttachedObjectSlot& record) {
  if (!IsValidSlot(slot)) return;
  attachments[slot] = record;
  attachmentUsed[slot] = true;
  // Built from the stored copy, the same one that `SendAttachedObject` later gives to players who
  // stream him in.
  const net::BitStream message = AttachmentMessage(id, slot, &attachments[slot]);
  game_.SendRpcToPlayerStreamers(SetPlayerAttachedObjectRpc, message, id, kWorldChannel);
  game_.SendRpcToPlayer(SetPlayerAttachedObjectRpc, message, id, kWorldChannel);
}

// Sends the removal even for a slot that is already free; `DoSpawn` tests the flag first to spare
// those messages.
void Player::RemoveAttachedObject(int slot) {
  if (!IsValidSlot(slot)) return;
  // A free slot is all zero, made from bytes: a record constructed at an odd address would be
  // undefined.
  attachments[slot] =
      std::bit_cast<AttachedObjectSlot>(std::array<uint8_t, sizeof(AttachedObjectSlot)>{});
  attachmentUsed[slot] = false;
  const net::BitStream message = AttachmentMessage(id, slot, nullptr);
  game_.SendRpcToPlayerStreamers(SetPlayerAttachedObjectRpc, message, id, kWorldChannel);
  game_.SendRpcToPlayer(SetPlayerAttachedObjectRpc, message, id, kWorldChannel);
}

bool Player::IsAttachedObjectSlotUsed(int slot) const {
  return IsValidSlot(slot) && attachmentUsed[slot];
}

// `StreamInForPlayer` calls this for each slot in turn; a free slot sends nothing.
void Player::SendAttachedObject(PlayerIndex receiver, int slot) {
  if (!IsAttachedObjectSlotUsed(slot)) return;
  game_.SendRpcToPlayer(SetPlayerAttachedObjectRpc, AttachmentMessage(id, slot, &attachments[slot]),
                        receiver, kWorldChannel);
}

void Player::SetModShopState(VehicleIndex vehicleId, int32_t value1, int32_t value2) {
  const std::shared_ptr<Player> self = HoldSelf();
  // The event needs both script hosts, but the relay below does not: without them the watchers are
  // still told.
  if (FilterScriptsOf(game_) && GameModeOf(game_)) {
    RaiseInFilterScriptsThenGameMode(game_, events::OnEnterExitModShop, id, value1, value2);
    if (!IsStillInGame()) return;
  }
  net::BitStream message;
  message.Write<uint16_t>(id);
  message.Write(kModShopEventType);
  message.Write<uint32_t>(vehicleId);
  message.Write(value1);
  message.Write(value2);
  game_.SendRpcToPlayerStreamers(VehicleModEventRpc, message, id, kWorldChannel);
}

void Player::SendClientCheckRequest(uint8_t type, uint32_t address, uint16_t offset,
                                    uint16_t count) {
  // The order and widths are the message's layout: 1 + 4 + 2 + 2 = 9 bytes.
  net::BitStream message;
  message.Write(type);
  message.Write(address);
  message.Write(offset);
  message.Write(count);
  game_.SendRpcToPlayer(SendClientCheckRpc, message, id, kWorldChannel);
}

bool Player::StartRecording(RecordingType type, std::string_view name) {
  // Comes before every check, so a call that fails still ends the recording that was running.
  StopRecording();
  const std::string fileName = RecordingFileName(name);
  if (fileName.empty()) return false;
  const std::string path = "scriptfiles/" + fileName + ".rec";
  // Mode "wb" empties an existing file of the same name.
  File file = OpenFile(path, "wb");
  if (!file) return false;
  if (!WriteWhole(file.get(), kRecordingMarker, static_cast<int32_t>(type))) return false;
  // The members are set only once the header is written, so after a failure `RecordReport` finds
  // no recording to continue. Entry times count from here.
  recordingFile_ = std::move(file);
  recordingType = type;
  recordingStartMs = GetClockMs();
  return true;
}

void Player::RecordReport(const OnFootReport& report) {
  // A recording holds reports of one kind, so an on-foot report during a driver recording is
  // dropped: the entries carry no kind of their own.
  if (recordingType != RecordingType::OnFoot || !recordingFile_) return;
  if (!WriteWhole(recordingFile_.get(), MsSince(recordingStartMs, GetClockMs()), report)) {
    // Ends at the first failed write, so that no entry follows one that may be cut short.
    StopRecording();
  }
}

// Same entry form as on foot: milliseconds since the start, then the report's bytes.
void Player::RecordReport(const DriverReport& report) {
  if (recordingType != RecordingType::Driver || !recordingFile_) return;
  if (!WriteWhole(recordingFile_.get(), MsSince(recordingStartMs, GetClockMs()), report)) {
    StopRecording();
  }
}
