#include "tests/vm/lib/call_at_data_end.h"

#include <string>

NativeOutcome CallAtDataEndWith(const AttachNatives& attach, std::string_view native,
                                const ScriptValues& arguments) {
  ScriptBuilder builder;
  ScriptValues passed = arguments;
  for (size_t index = arguments.size(); index-- > 0;) {
    if (arguments[index].kind != ScriptValue::Kind::Block) continue;
    builder.Variable(std::to_string(index), arguments[index]);
    passed[index] = Global(std::to_string(index));
  }
  builder.Main().CallWith(native, passed).Return();

  LoadedScript script(builder, attach);
  NativeOutcome outcome{script.RunMain(), std::vector<std::vector<cell>>(arguments.size())};
  for (size_t index = 0; index < arguments.size(); ++index) {
    const size_t count = arguments[index].cells.size();
    if (count > 0) outcome.blocks[index] = script.Cells(std::to_string(index), count);
  }
  return outcome;
}
