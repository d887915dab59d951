// The one line that the machine itself writes to its host's log.

#include <string>

#include "base/format.h"
#include "vm/machine.h"

namespace {

ScriptErrorReporter g_reporter;

}  // namespace

void vm_SetErrorReporter(const ScriptErrorReporter& reporter) { g_reporter = reporter; }

void vm_ReportError(int code) {
  if (code == VM_RESULT_NONE || !g_reporter.log) return;
  const char* path = g_reporter.scriptPath ? g_reporter.scriptPath() : nullptr;
  g_reporter.log(FormatText("Script[%s]: Run time error %d: \"%s\"", path ? path : "", code,
                            vm_ErrorText(code)));
}
