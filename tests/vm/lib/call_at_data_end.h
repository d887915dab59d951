// Calls one native as `CallNative` does, but with the first block of its arguments at the end of
// the script's data: a native that writes beyond that block must refuse the whole write.
#pragma once

#include "support/script/loaded_script.h"

template <typename... Arguments>
NativeOutcome CallAtDataEnd(const AttachNatives& attach, std::string_view native,
                            const Arguments&... arguments) {
  return CallNativeWith(attach, native, {ScriptValue(arguments)...}, BlockOrder::Reversed);
}
