/*
 * Takes a script's machine from binding its natives to clearing it for the next use. Attaching
 * fills the machine's native table list by list, and the report reads that same table, so it tells
 * something useful only after the attach. Release frees the image first and then detaches the
 * libraries in the reverse of their attach order.
 */
#include "server/scripting/script_loading.h"

#include "base/file.h"
#include "server/log.h"
#include "server/scripting/script_call.h"
#include "server/scripting/script_game.h"
#include "server/scripting/script_http_requests.h"
#include "vm/image.h"
#include "vm/lib/libraries.h"
#include "vm/machine.h"
#include "vm/native_ids.h"

bool FileOpens(const std::string& path) { return OpenFile(path, "rb") != nullptr; }

void AttachScriptNatives(ScriptMachine& machine, ScriptGame& game) {
  // Their results are not needed: what stays unbound shows in the table.
  vm_CoreAttach(&machine);
  vm_FloatAttach(&machine);
  vm_StringAttach(&machine);
  vm_FileAttach(&machine);
  vm_TimeAttach(&machine);
  game.RegisterServerNatives(machine);
  game.ScriptLoaded(machine);
}

void ReportUnboundNatives(const ScriptMachine& machine, std::string_view script) {
  const std::optional<ScriptImage> image = ScriptImage::Of(&machine);
  if (!image) return;
  const ScriptTable natives = image->Table(TableKind::Natives);
  std::string names;
  for (int index = 0; index < natives.Count(); ++index) {
    if (natives.Value(index) != kUnboundNative) continue;
    if (!names.empty()) names += ", ";
    // With natives a, b and c of which b and c are unbound, this ends as "b, c".
    names += natives.Name(index);
  }
  if (names.empty()) return;
  // A string view need not end in a null byte, so its length goes along as the precision, which
  // must be an int.
  ServerLog("%.*s cannot run without the natives: %s", static_cast<int>(script.size()),
            script.data(), names.c_str());
}

void ReleaseScript(ScriptMachine& machine, ScriptGame& game) {
  game.ScriptUnloading(machine);
  // A request that finishes later must not call into the freed machine, or into another script
  // loaded at its address.
  if (ScriptHttpRequests* const requests = game.HttpRequests()) requests->ForgetScript(&machine);
  vm_FreeImage(&machine);
  game.ScriptFreed(machine);
  vm_TimeDetach(&machine);
  vm_FileDetach(&machine);
  vm_StringDetach(&machine);
  vm_FloatDetach(&machine);
  vm_CoreDetach(&machine);
  ScriptCall::ForgetIdleActions(machine);
  // Last, because the calls above still work on the old contents of the machine.
  machine = ScriptMachine{};
}
