// Calls one native as `CallNative` does, but with the arguments' blocks in the script's data in
// reverse order: the first block ends the data, and the free gap between heap and stack follows
// it. A native that writes beyond that block must refuse the whole write.
#pragma once

#include "support/script/loaded_script.h"

NativeOutcome CallAtDataEndWith(const AttachNatives& attach, std::string_view native,
                                const ScriptValues& arguments);

template <typename... Arguments>
NativeOutcome CallAtDataEnd(const AttachNatives& attach, std::string_view native,
                            const Arguments&... arguments) {
  return CallAtDataEndWith(attach, native, {ScriptValue(arguments)...});
}
