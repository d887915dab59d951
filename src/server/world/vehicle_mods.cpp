// What is done to a vehicle besides moving it: damage and repair, components, paint jobs and
// colours, the parameter bytes and the siren. Clients learn each change from the vehicle's
// streamers' messages; a player who made it himself is not told again.
#include <array>
#include <cstdint>

#include "net/wire/bit_stream.h"
#include "server/world/vehicle.h"
#include "server/world/vehicle_events.h"
#include "server/world/world_host.h"

namespace {

// 1193 - 1000 + 1 = 194 entries, so component 1000 lies at index 0 and component 1193 at index
// 193.
constexpr int kComponentCount = kLastComponent - kFirstComponent + 1;
// Stored as the id less this, so that 0 means an empty slot.
constexpr int kComponentOffset = kFirstComponent - 1;
// Component 1086 has a slot of its own that clients accept but never keep.
constexpr int kUnstoredSlot = 8;
// Free to mean "fits every model", since real model ids begin at 400.
constexpr int kAnyModel = 0;
// Has to differ from 0, which is a real slot. Both tables also start out filled with it, so that a
// second listing of a component shows.
constexpr int kNotListed = -1;

// The kinds of `VehicleModEventRpc`.
enum class ModKind : uint32_t { Paintjob = 1, Component = 2, Colours = 3 };

// The two parameters that a repair sets to 0.
constexpr int kRepairedParams[] = {4, 5};

// Both ends are inclusive. `value` is a slot in `kSlotRanges` and a model id in `kModelRanges`.
struct ComponentRange {
  int first;
  int last;
  int value;
};

// The slot of every component.
constexpr ComponentRange kSlotRanges[] = {
    {1000, 1003, 0},  {1014, 1016, 0},  {1023, 1023, 0},  {1049, 1050, 0},  {1058, 1058, 0},
    {1060, 1060, 0},  {1138, 1139, 0},  {1146, 1147, 0},  {1158, 1158, 0},  {1162, 1164, 0},
    {1004, 1005, 1},  {1011, 1012, 1},  {1111, 1112, 1},  {1006, 1006, 2},  {1032, 1033, 2},
    {1035, 1035, 2},  {1038, 1038, 2},  {1053, 1055, 2},  {1061, 1061, 2},  {1067, 1068, 2},
    {1088, 1088, 2},  {1091, 1091, 2},  {1103, 1103, 2},  {1128, 1128, 2},  {1130, 1131, 2},
    {1007, 1007, 3},  {1017, 1017, 3},  {1026, 1027, 3},  {1030, 1031, 3},  {1036, 1036, 3},
    {1039, 1042, 3},  {1047, 1048, 3},  {1051, 1052, 3},  {1056, 1057, 3},  {1062, 1063, 3},
    {1069, 1072, 3},  {1090, 1090, 3},  {1093, 1095, 3},  {1099, 1099, 3},  {1101, 1102, 3},
    {1106, 1108, 3},  {1118, 1122, 3},  {1124, 1124, 3},  {1133, 1134, 3},  {1137, 1137, 3},
    {1013, 1013, 4},  {1024, 1024, 4},  {1008, 1010, 5},  {1018, 1022, 6},  {1028, 1029, 6},
    {1034, 1034, 6},  {1037, 1037, 6},  {1043, 1046, 6},  {1059, 1059, 6},  {1064, 1066, 6},
    {1089, 1089, 6},  {1092, 1092, 6},  {1104, 1105, 6},  {1113, 1114, 6},  {1126, 1127, 6},
    {1129, 1129, 6},  {1132, 1132, 6},  {1135, 1136, 6},  {1025, 1025, 7},  {1073, 1085, 7},
    {1096, 1098, 7},  {1086, 1086, 8},  {1087, 1087, 9},  {1100, 1100, 10}, {1115, 1117, 10},
    {1123, 1123, 10}, {1125, 1125, 10}, {1152, 1153, 10}, {1155, 1155, 10}, {1157, 1157, 10},
    {1160, 1160, 10}, {1165, 1166, 10}, {1169, 1174, 10}, {1176, 1176, 10}, {1179, 1179, 10},
    {1181, 1182, 10}, {1185, 1185, 10}, {1188, 1191, 10}, {1109, 1110, 11}, {1140, 1141, 11},
    {1148, 1151, 11}, {1154, 1154, 11}, {1156, 1156, 11}, {1159, 1159, 11}, {1161, 1161, 11},
    {1167, 1168, 11}, {1175, 1175, 11}, {1177, 1178, 11}, {1180, 1180, 11}, {1183, 1184, 11},
    {1186, 1187, 11}, {1192, 1193, 11}, {1142, 1142, 12}, {1144, 1144, 12}, {1143, 1143, 13},
    {1145, 1145, 13},
};

// The one model that each listed component is made for; the others fit every model.
constexpr ComponentRange kModelRanges[] = {
    {1100, 1101, 534}, {1106, 1106, 534}, {1122, 1127, 534}, {1178, 1180, 534}, {1185, 1185, 534},
    {1109, 1121, 535}, {1103, 1105, 536}, {1107, 1108, 536}, {1128, 1128, 536}, {1181, 1184, 536},
    {1088, 1095, 558}, {1163, 1168, 558}, {1065, 1072, 559}, {1158, 1162, 559}, {1173, 1173, 559},
    {1026, 1033, 560}, {1138, 1141, 560}, {1169, 1170, 560}, {1055, 1064, 561}, {1154, 1157, 561},
    {1034, 1041, 562}, {1146, 1149, 562}, {1171, 1172, 562}, {1045, 1054, 565}, {1150, 1153, 565},
    {1102, 1102, 567}, {1129, 1133, 567}, {1186, 1189, 567}, {1042, 1044, 575}, {1099, 1099, 575},
    {1174, 1177, 575}, {1134, 1137, 576}, {1190, 1193, 576},
};

using ComponentTable = std::array<int16_t, kComponentCount>;

// One entry per component from the ranges; a component listed twice stops the build.
template <size_t Count>
constexpr ComponentTable MakeComponentTable(const ComponentRange (&ranges)[Count], int unlisted) {
  ComponentTable table{};
  table.fill(kNotListed);
  for (const ComponentRange& range : ranges) {
    for (int component = range.first; component <= range.last; ++component) {
      // `at` checks the index, so a range that strays outside 1000..1193 cannot be evaluated at
      // compile time and fails the build instead of writing past the table.
      int16_t& entry = table.at(component - kFirstComponent);
      if (entry != kNotListed) throw "component listed twice";
      entry = static_cast<int16_t>(range.value);
    }
  }
  // `unlisted` goes in only after every range has been placed. Filled in from the start, 0 for
  // `kModels` would look like an earlier listing and trip the duplicate check.
  for (int16_t& entry : table) {
    if (entry == kNotListed) entry = static_cast<int16_t>(unlisted);
  }
  return table;
}

// Unlisted components stay at -1 here, which is what lets the assertion below find a gap in the
// ranges.
constexpr ComponentTable kSlots = MakeComponentTable(kSlotRanges, kNotListed);
constexpr ComponentTable kModels = MakeComponentTable(kModelRanges, kAnyModel);

constexpr bool EveryComponentHasASlot() {
  for (const int16_t slot : kSlots) {
    if (slot == kNotListed) return false;
  }
  return true;
}
static_assert(EveryComponentHasASlot());

// Guards every look-up: the tables are indexed by id - 1000, and `operator[]` does not check its
// range.
bool IsComponent(int component) {
  return component >= kFirstComponent && component <= kLastComponent;
}

// The fields must keep this order and these widths. The vehicle id takes 32 bits here but 16 in
// `ComponentPayload`. `value2` carries the second colour and is 0 for the other kinds.
net::BitStream ModEvent(PlayerIndex player, ModKind kind, VehicleIndex vehicle, uint32_t value1,
                        uint32_t value2) {
  net::BitStream payload;
  payload.Write<uint16_t>(player);
  payload.Write<uint32_t>(static_cast<uint32_t>(kind));
  payload.Write<uint32_t>(vehicle);
  payload.Write<uint32_t>(value1);
  payload.Write<uint32_t>(value2);
  return payload;
}

net::BitStream ComponentPayload(VehicleIndex vehicle, int component) {
  net::BitStream payload;
  payload.Write<uint16_t>(vehicle);
  payload.Write<uint16_t>(static_cast<uint16_t>(component));
  return payload;
}

}  // namespace

int ComponentSlotTable(int component) {
  return IsComponent(component) ? kSlots[component - kFirstComponent] : kNotListed;
}

bool ComponentFitsModel(int component, int model) {
  // An id that is no component passes, so this test alone does not validate one; `AddComponent`
  // rejects it by its slot first.
  if (!IsComponent(component)) return true;
  const int only = kModels[component - kFirstComponent];
  return only == kAnyModel || only == model;
}

void Vehicle::SetDamageStatus(PlayerIndex player, uint32_t newDamageA, uint32_t newDamageB,
                              uint8_t newDamageC, uint8_t newDamageD) {
  // Stored before the event, so scripts that read the damage while handling it see the new values.
  // They are only notified and cannot refuse.
  damageA = newDamageA;
  damageB = newDamageB;
  damageC = newDamageC;
  damageD = newDamageD;
  if (player != kNoPlayer) {
    const auto alive = KeepAlive();
    RaiseWhenBothHosts(game_, events::OnVehicleDamageStatusUpdate, id, player);
    // A script may have destroyed the vehicle. The held pointer keeps the members readable, but
    // the id may already belong to another vehicle, so nothing may be sent under it.
    if (!StillExists()) return;
  }
  // Built from the members rather than the arguments, so damage that a script changed during the
  // event goes out as it now stands.
  net::BitStream payload;
  payload.Write<uint16_t>(id);
  payload.Write<uint32_t>(damageA);
  payload.Write<uint32_t>(damageB);
  payload.Write<uint8_t>(damageC);
  payload.Write<uint8_t>(damageD);
  SendToStreamers(VehicleDamageRpc, payload, player);
}

void Vehicle::ClearDoorParams() {
  // Sets parameters 8 to 11 back to 255 in the stored block only; nothing is sent.
  for (int door = 0; door < kDoorParamCount; ++door) params[kFirstDoorParam + door] = kUnsetParam;
}

// Scripts rely on a repair changing the parameters without sending them.
void Vehicle::Repair() {
  SetHealth(kFullVehicleHealth);
  // With no player named, this raises no event and leaves no streamer out.
  SetDamageStatus(kNoPlayer, 0, 0, 0, 0);
  for (const int param : kRepairedParams) params[param] = 0;
  ClearDoorParams();
}

bool Vehicle::AddComponent(PlayerIndex player, int component) {
  const int slot = ComponentSlotTable(component);
  if (slot == kNotListed || !ComponentFitsModel(component, model)) return false;
  if (player != kNoPlayer) {
    // Tested ahead of the approval, which also fails without both hosts: this way a missing host
    // ends the call without telling the player to take the component off.
    if (!FilterScriptsOf(game_) || !GameModeOf(game_)) return false;
    const auto alive = KeepAlive();
    const bool approved =
        ApprovedByGameModeThenFilterScripts(game_, events::OnVehicleMod, player, id, component);
    // Comes before the refusal is handled, because the removal message names the vehicle by an id
    // that may have passed to another one.
    if (!StillExists()) return false;
    if (!approved) {
      game_.SendRpcToPlayer(RemoveVehicleComponentRpc, ComponentPayload(id, component), player,
                            kWorldChannel);
      return false;
    }
  }
  // Clients that send it expect no answer and keep nothing of it.
  if (slot == kUnstoredSlot) return false;
  // Component 1008 goes into slot 5 as 1008 - 999 = 9. The highest, 1193, gives 194, so every
  // component fits the byte. Whatever the slot held before is overwritten.
  mods.component[slot] = static_cast<uint8_t>(component - kComponentOffset);
  SendToStreamers(VehicleModEventRpc,
                  ModEvent(player, ModKind::Component, id, static_cast<uint32_t>(component), 0),
                  player);
  return true;
}

bool Vehicle::RemoveComponent(PlayerIndex player, int component) {
  const int slot = ComponentSlotTable(component);
  // With 1008 fitted, slot 5 holds 9; asking to remove 1009 compares it with 10 and changes
  // nothing. An empty slot never matches, as the smallest stored value is 1.
  if (slot == kNotListed || mods.component[slot] != component - kComponentOffset) return false;
  SendToStreamers(RemoveVehicleComponentRpc, ComponentPayload(id, component), player);
  mods.component[slot] = 0;
  return true;
}

bool Vehicle::SetPaintjob(PlayerIndex player, uint8_t paintjob) {
  if (player != kNoPlayer) {
    const auto alive = KeepAlive();
    const bool approved =
        ApprovedByGameModeThenFilterScripts(game_, events::OnVehiclePaintjob, player, id, paintjob);
    // Nothing has been stored yet, so a refusal leaves the old paint job in place. `SetColor`
    // follows the same pattern.
    if (!approved || !StillExists()) return false;
  }
  mods.paintjob = static_cast<uint8_t>(paintjob + 1);
  SendToStreamers(VehicleModEventRpc, ModEvent(player, ModKind::Paintjob, id, paintjob, 0), player);
  return true;
}

bool Vehicle::SetColor(PlayerIndex player, int32_t colour1, int32_t colour2) {
  if (player != kNoPlayer) {
    const auto alive = KeepAlive();
    const bool approved = ApprovedByGameModeThenFilterScripts(game_, events::OnVehicleRespray,
                                                              player, id, colour1, colour2);
    if (!approved || !StillExists()) return false;
  }
  mods.colour1 = colour1;
  mods.colour2 = colour2;
  // The colours travel as unsigned words with their bits kept: -1 is sent as 0xFFFFFFFF.
  SendToStreamers(VehicleModEventRpc,
                  ModEvent(player, ModKind::Colours, id, static_cast<uint32_t>(colour1),
                           static_cast<uint32_t>(colour2)),
                  player);
  return true;
}

bool Vehicle::HasModifications() const {
  for (const uint8_t component : mods.component) {
    if (component != 0) return true;
  }
  // A respray back to the spawn colour does not count: with `spawnColour1` 3, a `colour1` of 3 or
  // -1 is no modification, while 6 is.
  return mods.paintjob != 0 || (mods.colour1 >= 0 && mods.colour1 != spawnColour1) ||
         (mods.colour2 >= 0 && mods.colour2 != spawnColour2);
}

void Vehicle::SetParams(const VehicleParamsBlock& block) {
  params = block;
  net::BitStream payload;
  payload.Write<uint16_t>(id);
  payload.WriteBytes(params.data(), kVehicleParamCount);
  SendToStreamers(SetVehicleParamsExRpc, payload, kNoPlayer);
}

// Decides whether a player who streams the vehicle in is sent the block. One byte other than 255
// is enough, and 0 counts as set: after `Repair` zeroes two parameters, later stream-ins receive
// the whole block.
bool Vehicle::HasParams() const {
  for (const uint8_t param : params) {
    if (param != kUnsetParam) return true;
  }
  return false;
}

// Scripts rely on the gamemode hearing of the siren only when no filterscript took it.
void Vehicle::SetSirenState(PlayerIndex player, uint8_t state) {
  // A repeated state raises no event, so scripts hear only of changes.
  if (state == sirenState) return;
  sirenState = state;
  // The parameter is narrowed to 0 or 1, while `sirenState` keeps the byte as given: state 2 is
  // stored as 2 and sets the parameter to 1.
  params[kSirenParam] = state != 0 ? 1 : 0;
  // The new state is already stored, so a missing host costs only the event.
  if (!FilterScriptsOf(game_) || !GameModeOf(game_)) return;
  // The filterscripts may destroy the vehicle, and `game_` and `id` are still read after they
  // return.
  const auto alive = KeepAlive();
  if (FilterScriptsOf(game_)->Raise(events::OnVehicleSirenStateChange, player, id, state) != 0) {
    return;
  }
  // Looked up again, because the filterscripts have run since the test above and the gamemode may
  // be gone.
  if (EventReceiver* gameMode = GameModeOf(game_)) {
    gameMode->Raise(events::OnVehicleSirenStateChange, player, id, state);
  }
}
