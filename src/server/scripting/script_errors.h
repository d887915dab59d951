// The run-time error line of the server log, which names the gamemode file last loaded.
#pragma once

// Nothing for `VM_RESULT_NONE`.
void ReportScriptError(int code);
