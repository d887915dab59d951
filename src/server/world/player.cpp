// The player's record: its life, its clock and server tick, chat, camera target and the events of
// his state and keys. What his reports do lives in player_sync.cpp.
#include "server/world/player.h"
#include "base/clock.h"

#include <cmath>

#include "net/wire/bit_stream.h"
#include "protocol/channels.h"
#include "server/world/geometry.h"
#include "server/world/player_label_pool.h"
#include "server/world/player_pool.h"
#include "server/world/player_text_draw_pool.h"
#include "server/world/world_events.h"
#include "server/world/world_host.h"

namespace {

constexpr float kMinutesPerDay = 1440.0f;
// The clock gains one of its minutes per second given to Tick, so this is 300 seconds of ticking.
constexpr float kClockResendMinutes = 300.0f;
constexpr float kNoonMinutes = 720.0f;
constexpr uint16_t kInitialSkillLevel = 999;
constexpr uint8_t kInitialFightingStyle = 4;

}  // namespace

int GetWeaponSlot(int weaponId) {
  // Weapon ids 0..46 in order; -1 for those that no slot holds.
  static constexpr int8_t kSlots[] = {0, 0, 1, 1,  1,  1,  1, 1, 1,  1, 10, 10, 10, 10, 10, 10,
                                      8, 8, 8, -1, -1, -1, 2, 2, 2,  3, 3,  3,  4,  4,  5,  5,
                                      4, 6, 6, 7,  7,  7,  7, 8, 12, 9, 9,  9,  11, 11, 11};
  static_assert(std::size(kSlots) == 47);
  // The range test guards the table, so 47 or a negative id gives the same -1 as 19, which is in
  // the table without a slot. Weapon 31 gives slot 5.
  return weaponId >= 0 && weaponId < static_cast<int>(std::size(kSlots)) ? kSlots[weaponId] : -1;
}

Player::Player(WorldHost& game) : game_(game) { Clear(); }

Player::~Player() { StopRecording(); }

// Clear made both pools under the id held at that time, so a new id has to be passed on to them,
// and Clear must have run before.
void Player::SetId(PlayerIndex playerId) {
  id = playerId;
  textDraws_->SetOwner(playerId);
  labels_->SetOwner(playerId);
}

// Brings the record back to its starting values but keeps the id. The constructor relies on it to
// make the text draw, label and variable stores as well.
void Player::Clear() {
  cameraTargetObject = kNoObject;
  cameraTargetVehicle = kNoVehicle;
  cameraTargetPlayer = kNoPlayer;
  cameraTargetActor = kNoActor;
  cameraTargetingOn = false;
  streamedPlayers.Clear();
  streamedVehicles.Clear();
  streamedLabels.Clear();
  streamedPickups.Clear();
  streamedActors.Clear();
  teleportHold = {};
  controllable = true;
  // Goes through the setter, as the state does further down, so that the player pool hears of the
  // change.
  SetPosition({});
  health = 0;
  armour = 0;
  rotation = {};
  facingAngle = 0;
  velocity = {};
  leftRightKeys = 0;
  upDownKeys = 0;
  keys = 0;
  previousKeys = 0;
  editingObject = 0;
  editingAttachment = 0;
  dialogId = kNoDialog;
  pendingReport = PendingReport::None;
  attachments = {};
  attachmentUsed = {};
  aimPending = false;
  trailerPending = false;
  unoccupiedPending = false;
  SetState(PlayerState::None);
  checkpoint = {};
  raceCheckpoint = {};
  skillLevels.fill(kInitialSkillLevel);
  spawnInfo = {};
  spawnInfoSet = false;
  wantedLevel = 0;
  fightingStyle = kInitialFightingStyle;
  seat = 0;
  vehicle = 0;
  colour = 0;
  interior = 0;
  ammo = {};
  weapons = {};
  currentWeapon = 0;
  SetCurrentWeapon(0);
  targetPlayer = kNoPlayer;
  targetActor = kNoActor;
  clockOn = 0;
  clock = kNoonMinutes;
  // Noon is 720 minutes past this, more than the 300 of a resend, so a clock switched on now is
  // sent by the first Tick that reaches that check.
  clockSent = 0;
  StopRecording();
  recordingStartMs = 0;
  spectateKind = SpectateKind::None;
  spectateTarget = -1;
  const NetTime now = GetClockMs();
  lastStreamingMs = now;
  lastMarkersMs = now;

  // New stores replace the old ones, and what the player had in them goes with them.
  textDraws_ = std::make_unique<PlayerTextDrawPool>(game_, id);
  labels_ = std::make_unique<PlayerLabelPool>(game_, id);
  variables_ = std::make_unique<PlayerVarStore>();
}

void Player::StopRecording() {
  recordingFile_.reset();
  recordingType = RecordingType::None;
}

// False means that the player left while scripts ran, and the caller must not go on with him. An
// unchanged state raises nothing and gives true.
bool Player::ChangeState(PlayerState newState) {
  if (newState == state_) return true;
  const PlayerState oldState = state_;
  // The state changes before the events, so scripts that ask for it see the new one.
  SetState(newState);
  // A script may remove the player during an event; this reference keeps the record alive for the
  // reads that follow.
  const std::shared_ptr<Player> self = HoldSelf();
  if (EventReceiver* filterScripts = FilterScriptsOf(game_)) {
    filterScripts->Raise(events::OnPlayerStateChange, id, static_cast<uint8_t>(newState),
                         static_cast<uint8_t>(oldState));
  }
  // The gamemode hears of the state that the filterscripts left, which one of them may have
  // changed again meanwhile.
  if (EventReceiver* gameMode = GameModeOf(game_)) {
    // Say the state goes from 1 to 2 and a filterscript changes it to 3 through this method. The
    // inner call tells the gamemode of 2 to 3 first, then this line tells it of 1 to 3.
    gameMode->Raise(events::OnPlayerStateChange, id, static_cast<uint8_t>(state_),
                    static_cast<uint8_t>(oldState));
  }
  return IsStillInGame();
}

bool Player::CheckKeyChange() {
  if (keys == previousKeys) return true;
  const std::shared_ptr<Player> self = HoldSelf();
  // Both values are copied before the first event, so the gamemode and the filterscripts hear the
  // same pair even if a handler alters the keys.
  const auto newKeys = static_cast<int32_t>(keys);
  const auto oldKeys = static_cast<int32_t>(previousKeys);
  // The gamemode hears of keys before the filterscripts.
  if (EventReceiver* gameMode = GameModeOf(game_)) {
    gameMode->Raise(events::OnPlayerKeyStateChange, id, newKeys, oldKeys);
  }
  if (EventReceiver* filterScripts = FilterScriptsOf(game_)) {
    filterScripts->Raise(events::OnPlayerKeyStateChange, id, newKeys, oldKeys);
  }
  if (!IsStillInGame()) return false;
  // Moves on only after the events, so until then the old keys can still be read from the record.
  previousKeys = keys;
  return true;
}

void Player::SetCurrentWeapon(uint8_t weaponId) {
  const int slot = GetWeaponSlot(weaponId);
  // For such an id, 19 for example, the stored weapons and the current one stay as they are. Only
  // the low six bits of the report are cleared.
  if (slot < 0) {
    // Clients rely on an on-foot relay carrying no weapon that has no slot.
    onFootReport.weaponAndKeys &= ~0x3F;
    return;
  }
  // A slot holds one weapon, so a new one replaces its neighbour: 22, 23 and 24 all go to slot 2.
  weapons[slot] = weaponId;
  currentWeapon = weaponId;
}

void Player::Tick(float seconds) {
  clock += seconds;
  // The clock stays a time of day: the hour sent and read is below 24.
  if (clock >= kMinutesPerDay || clock < 0) {
    // Rounding down handles both directions: 1441 becomes 1, and -10 becomes 1430.
    const float wrapped = clock - std::floor(clock / kMinutesPerDay) * kMinutesPerDay;
    // The time last sent moves by the same amount, which keeps the gap between the two. At 1441
    // with 1200 sent the gap is 241; after the wrap it is 1 against -240, still 241. Without this
    // the gap would turn negative and the next resend would come far too late.
    clockSent -= clock - wrapped;
    clock = wrapped;
  }
  // The clock above runs in every state, but in these two nothing is sent, and a pending report
  // stays pending.
  if (state_ == PlayerState::None || state_ == PlayerState::Spectating) return;
  // Cleared after the relay, so one marked report goes out once and not again in later ticks.
  if (pendingReport != PendingReport::None) {
    RelaySync();
    pendingReport = PendingReport::None;
  }
  if (clockOn && clock - clockSent >= kClockResendMinutes) {
    clockSent = clock;
    // The fraction is dropped: 754.8 becomes 754 and is sent as 12 and 34.
    const auto minutes = static_cast<int>(clock);
    net::BitStream message;
    message.Write<uint8_t>(static_cast<uint8_t>(minutes / 60));
    message.Write<uint8_t>(static_cast<uint8_t>(minutes % 60));
    game_.SendRpcToPlayer(SetPlayerTimeRpc, message, id, kWorldChannel);
  }
}

void Player::StoreCameraTarget(uint16_t object, uint16_t vehicleId, uint16_t player,
                               uint16_t actor) {
  // A target that arrives while targeting is off is dropped, so the empty values set on switching
  // off stay in place.
  if (!cameraTargetingOn) return;
  cameraTargetObject = object;
  cameraTargetVehicle = vehicleId;
  cameraTargetPlayer = player;
  cameraTargetActor = actor;
}

void Player::EnableCameraTarget(bool on) {
  // A repeated call sends nothing; the client is told only of a change.
  if (on == cameraTargetingOn) return;
  if (!on) {
    cameraTargetObject = kNoObject;
    cameraTargetVehicle = kNoVehicle;
    cameraTargetPlayer = kNoPlayer;
    cameraTargetActor = kNoActor;
  }
  cameraTargetingOn = on;
  net::BitStream message;
  message.Write(on);
  game_.SendRpcToPlayer(EnablePlayerCameraTargetRpc, message, id, kWorldChannel);
}

void Player::BroadcastChat(std::string_view text) { game_.SendPlayerText(id, text); }

void Player::SendServerTick() {
  net::BitStream message;
  message.Write<uint32_t>(GetClockMs());
  game_.SendRpcToPlayer(ServerTickRpc, message, id, kWorldChannel);
}

int Player::GetPing() const {
  // The network layer knows players by its own id, so the index is translated first.
  return game_.Net().GetLastPing(game_.Net().GetPlayerIDFromIndex(id));
}

void Player::SetState(PlayerState newState) {
  state_ = newState;
  // The pool is told after the assignment, so it finds the new state in the player. Writing the
  // field directly would leave the pool unaware of it.
  if (PlayerPool* players = game_.playerPool.get()) players->NoteStateChanged(*this);
}

void Player::SetPosition(Vector3 place) {
  position_ = place;
  // Told after the assignment as well, so the pool reads the new place; every move has to come
  // through here for it to notice.
  if (PlayerPool* players = game_.playerPool.get()) players->NoteMoved(*this);
}

float Player::SquaredDistanceToPoint(Vector3 point) const {
  return SquaredDistance(position_, point);
}

float Player::DistanceToPoint(Vector3 point) const {
  return std::sqrt(SquaredDistanceToPoint(point));
}
