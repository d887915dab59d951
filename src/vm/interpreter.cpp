#include "vm/interpreter.h"

#include "vm/fusion.h"
#include "vm/processor.h"
#include "vm/run.h"

namespace {

constexpr size_t kEndOfCodeIndex = kOpcodeCount;
constexpr size_t kFirstFusedIndex = kEndOfCodeIndex + 1;

// clang has no per-function optimisation switches, and does not merge the dispatches anyway.
#if defined(__clang__)
#define VM_NO_SLP_VECTORIZE
#else
#define VM_NO_SLP_VECTORIZE gnu::optimize("no-tree-slp-vectorize")
#endif

// Each handler ends in a jump of its own to the next, which gives the branch predictor a history
// for each. The addresses of labels exist only inside their function: a null `run` asks for them.
// Packing the registers into vector registers would merge every dispatch into one jump again.
[[gnu::flatten, gnu::noinline, VM_NO_SLP_VECTORIZE]] const void* const* Loop(Run* run) {
#define VM_ADDRESS(opcode, mnemonic, operands) &&mnemonic,
#define VM_PAIR_ADDRESS(first, second) &&first##_then_##second,
#define VM_TRIPLE_ADDRESS(first, second, third) &&first##_then_##second##_then_##third,
  static const void* const kHandlers[] = {VM_INSTRUCTIONS(VM_ADDRESS) && stop,
                                          VM_FUSED_PAIRS(VM_PAIR_ADDRESS)
                                              VM_FUSED_TRIPLES(VM_TRIPLE_ADDRESS)};
  static_assert(std::size(kHandlers) == kFirstFusedIndex + kFusedCount);
  if (!run) return kHandlers;

  Processor processor(*run);
  goto* processor.NextHandler();

#define VM_HANDLER(opcode, mnemonic, operands) \
  mnemonic:                                    \
  if (!processor.mnemonic()) goto stop;        \
  goto* processor.NextHandler();
  VM_INSTRUCTIONS(VM_HANDLER)

#define VM_PAIR_HANDLER(first, second)                                            \
  first##_then_##second                                                           \
      : if (!processor.Fused<&Processor::first, &Processor::second>()) goto stop; \
  goto* processor.NextHandler();
  VM_FUSED_PAIRS(VM_PAIR_HANDLER)

#define VM_TRIPLE_HANDLER(first, second, third)                                                 \
  first##_then_##second##_then_##third                                                          \
      : if (!processor                                                                          \
                 .Fused<&Processor::first, &Processor::second, &Processor::third>()) goto stop; \
  goto* processor.NextHandler();
  VM_FUSED_TRIPLES(VM_TRIPLE_HANDLER)

stop:
  return nullptr;
}

}  // namespace

void Interpret(Run& run) { Loop(&run); }

const void* const* HandlerTable() { return Loop(nullptr); }
const void* HandlerOf(Opcode opcode) { return HandlerTable()[ToCell(opcode)]; }
const void* EndOfCodeHandler() { return HandlerTable()[kEndOfCodeIndex]; }
const void* FusedHandlerOf(size_t sequence) { return HandlerTable()[kFirstFusedIndex + sequence]; }
