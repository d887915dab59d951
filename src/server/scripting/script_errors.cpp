#include "server/scripting/script_errors.h"

#include "server/log.h"
#include "server/scripting/game_mode.h"
#include "vm/machine.h"

void ReportScriptError(int code) {
  if (code == VM_RESULT_NONE) return;
  ServerLog("Script[%s]: Run time error %d: \"%s\"", CurrentGameModePath().c_str(), code,
            vm_ErrorText(code));
}
