/*
 * Joins the entry lists of the native families into one table and hands it to a script's machine.
 * The first call of `GameNativeTable` builds the table and registers the world lookups on the way;
 * later calls give the same storage. `RegisterGameNatives` goes through that call, so the lookups
 * are registered before the machine gets its first entry.
 */
#include "natives/game_natives.h"

#include <vector>

#include "natives/actor_natives.h"
#include "natives/admin_natives.h"
#include "natives/animation_natives.h"
#include "natives/attached_object_natives.h"
#include "natives/camera_natives.h"
#include "natives/console_natives.h"
#include "natives/game_mode_natives.h"
#include "natives/gang_zone_natives.h"
#include "natives/hash_natives.h"
#include "natives/http_natives.h"
#include "natives/label_natives.h"
#include "natives/math_natives.h"
#include "natives/menu_natives.h"
#include "natives/message_natives.h"
#include "natives/navigation_natives.h"
#include "natives/network_stats_natives.h"
#include "natives/npc_natives.h"
#include "natives/object_natives.h"
#include "natives/pickup_natives.h"
#include "natives/player_client_natives.h"
#include "natives/player_identity_natives.h"
#include "natives/player_position_natives.h"
#include "natives/player_text_draw_natives.h"
#include "natives/presentation_natives.h"
#include "natives/print_natives.h"
#include "natives/remote_calls.h"
#include "natives/text_draw_natives.h"
#include "natives/timers.h"
#include "natives/variable_natives.h"
#include "natives/vehicle_natives.h"
#include "natives/weapon_natives.h"
#include "natives/world_lookups.h"
#include "natives/world_settings_natives.h"

namespace {

std::vector<ScriptNativeEntry> BuildTable() {
  // Runs once, together with the table, because the only caller keeps the result in a static.
  RegisterWorldLookups();
  std::vector<ScriptNativeEntry> table;
  // The order here is the order of the table, and a family left out of the list is not bound by
  // `RegisterGameNatives`. The braces hold plain function pointers, so each family must have the
  // same signature for `auto` to deduce one type.
  for (const auto family : {PrintNatives,
                            ConsoleNatives,
                            TimerNatives,
                            RemoteCallNatives,
                            HashNatives,
                            HttpNatives,
                            GameModeNatives,
                            PlayerIdentityNatives,
                            WeaponNatives,
                            ObjectNatives,
                            PickupNatives,
                            AttachedObjectNatives,
                            LabelNatives,
                            GangZoneNatives,
                            TextDrawNatives,
                            PlayerTextDrawNatives,
                            MenuNatives,
                            MessageNatives,
                            AdminNatives,
                            NetworkStatsNatives,
                            WorldSettingsNatives,
                            PlayerClientNatives,
                            PresentationNatives,
                            PlayerPositionNatives,
                            NavigationNatives,
                            AnimationNatives,
                            CameraNatives,
                            VehicleNatives,
                            VehicleMotionNatives,
                            VehicleModNatives,
                            ServerVariableNatives,
                            PlayerVariableNatives,
                            ActorNatives,
                            MathNatives,
                            NpcNatives}) {
    const std::span<const ScriptNativeEntry> entries = family();
    // The entries are copied, and growth may move those already there, so no pointer into the
    // table may be taken before it is complete.
    table.insert(table.end(), entries.begin(), entries.end());
  }
  // Must stay last: registration runs up to the null name, so an entry behind it would not be
  // bound.
  table.push_back({nullptr, nullptr});
  return table;
}

}  // namespace

std::span<const ScriptNativeEntry> GameNativeTable() {
  // The span given out stays good because nothing changes this vector once it is built.
  static const std::vector<ScriptNativeEntry> table = BuildTable();
  return table;
}

int RegisterGameNatives(ScriptMachine* machine) {
  constexpr int kUpToNullName = -1;
  return vm_Register(machine, GameNativeTable().data(), kUpToNullName);
}
