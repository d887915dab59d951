#include "vm/interpreter.h"

#include "vm/processor.h"
#include "vm/run.h"

namespace {

constexpr size_t kEndOfCodeIndex = kOpcodeCount;

// Each handler ends in a jump of its own to the next, which gives the branch predictor a history
// for each. The addresses of labels exist only inside their function: a null `run` asks for them.
// Packing the registers into vector registers would merge every dispatch into one jump again.
[[gnu::flatten, gnu::noinline, gnu::optimize("no-tree-slp-vectorize")]] const void* const* Loop(
    Run* run) {
#define VM_ADDRESS(opcode, mnemonic, operands) &&mnemonic,
  static const void* const kHandlers[] = {VM_INSTRUCTIONS(VM_ADDRESS) && stop};
  if (!run) return kHandlers;

  Processor processor(*run);
  goto* processor.NextHandler();

#define VM_HANDLER(opcode, mnemonic, operands) \
  mnemonic:                                    \
  if (!processor.mnemonic()) goto stop;        \
  goto* processor.NextHandler();
  VM_INSTRUCTIONS(VM_HANDLER)

stop:
  return nullptr;
}

}  // namespace

void Interpret(Run& run) { Loop(&run); }

const void* const* HandlerTable() { return Loop(nullptr); }
const void* HandlerOf(Opcode opcode) { return HandlerTable()[ToCell(opcode)]; }
const void* EndOfCodeHandler() { return HandlerTable()[kEndOfCodeIndex]; }
