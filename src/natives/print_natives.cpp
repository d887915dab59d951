// `print`, `printf` and `format`: the scripts' way to the log and to formatted texts.
#include "natives/print_natives.h"

#include <string_view>

#include "natives/binding.h"
#include "natives/format.h"
#include "server/log.h"

namespace {

// The script's text is always an argument of the log line, never its format.
cell Print(std::string_view text) {
  ServerLogText(text);
  return 0;
}

cell Printf(const NativeCall& call) {
  ServerLog("%s", vm_FormatArgs(call.machine, call.params, 1, nullptr));
  return 0;
}

// The whole text is made before anything is stored, so the destination may also be an argument.
cell Format(const NativeCall& call, StringRef destination, cell size) {
  const FormattedText& formatted = FormatArguments(call.machine, call.params, 3);
  if (size >= 1) destination.Set(formatted.Prefix(static_cast<size_t>(size) - 1), size);
  return 1;
}

constexpr ScriptNativeEntry kPrintNatives[] = {
    Native<Print>("print"),
    Native<Printf>("printf"),
    Native<Format>("format"),
};

}  // namespace

std::span<const ScriptNativeEntry> PrintNatives() { return kPrintNatives; }
