/*
 * Turns an image's cells into runnable slots and keeps programs by image address. The build takes
 * three passes: the first marks where instructions start, the second fills the slots and resolves
 * targets against those marks, and the third swaps in handlers for whole sequences. A failure in
 * the first two gives null. The lookups share one map under one mutex, and a program handed out
 * stays alive after its entry is gone.
 */
#include "vm/program.h"

#include <mutex>
#include <optional>
#include <unordered_map>

#include "vm/fusion.h"
#include "vm/image.h"
#include "vm/interpreter.h"
#include "vm/native_ids.h"
#include "vm/opcodes.h"

namespace {

// The record has no room for a pointer to the program, so it is found by the image's address.
struct KeptPrograms {
  std::mutex mutex;
  std::unordered_map<const uint8_t*, std::shared_ptr<Program>> byImage;
};

// Never destroyed, since scripts may still be released while static objects are.
KeptPrograms& Kept() {
  static KeptPrograms& kept = *new KeptPrograms;
  return kept;
}

Opcode OpcodeAt(std::span<const StoredCell> code, size_t index) {
  return static_cast<Opcode>(cell{code[index]});
}

// The cells of the instruction that `code` starts with; nothing when it is malformed or cut short.
std::optional<size_t> InstructionLength(std::span<const StoredCell> code) {
  if (code[0] < 1 || code[0] >= kOpcodeCount) return std::nullopt;
  // A missing second cell counts as 0; the length then comes to 2 or more and fails the size check
  // below. The 64 bits keep `3 + 2 * count` from overflowing for a large count.
  const int64_t count = code.size() > 1 ? cell{code[1]} : 0;
  uint64_t length = 0;
  switch (OperandsOf(OpcodeAt(code, 0))) {
    case Operands::None:
      length = 1;
      break;
    case Operands::One:
    case Operands::Target:
      length = 2;
      break;
    case Operands::Two:
      length = 3;
      break;
    case Operands::Bytes:
      if (count < 0 || count % kCellSize != 0) return std::nullopt;
      length = 2 + count / kCellSize;
      break;
    case Operands::Cases:
      if (count < 0) return std::nullopt;
      // With a count of 2 this is 7 cells: opcode, count, one target, and two pairs of a value and
      // a target.
      length = 3 + 2 * count;
      break;
  }
  if (length > code.size()) return std::nullopt;
  return static_cast<size_t>(length);
}

}  // namespace

// `isStart_` has no entry for the extra slot, so no target can resolve to it.
Program::Program(size_t cellCount) : slots_(cellCount + 1), isStart_(cellCount) {
  slots_.back().handler = EndOfCodeHandler();
}

std::shared_ptr<Program> Program::vm_BrowseRelocate(std::span<const StoredCell> code,
                                                    CodeOrigin origin) {
  auto program = std::make_shared<Program>(code.size());
  if (!program->MarkInstructions(code, origin)) return nullptr;
  // Needs the marks of the whole code, because a jump may lead forward.
  for (size_t index = 0; index < code.size(); ++index) {
    if (program->isStart_[index] && !program->Relocate(code, index)) return nullptr;
  }
  for (size_t index = 0; index < code.size(); ++index) {
    if (program->isStart_[index]) program->Fuse(code, index);
  }
  return program;
}

// The longest sequence wins. The code is sound by now.
void Program::Fuse(std::span<const StoredCell> code, size_t index) {
  std::optional<size_t> longest;
  for (size_t sequence = 0; sequence < kFusedCount; ++sequence) {
    const std::span<const Opcode> steps = kFusedSequences[sequence].Steps();
    if (longest && kFusedSequences[*longest].length >= steps.size()) continue;
    size_t at = index;
    size_t step = 0;
    while (step < steps.size() && at < code.size() && OpcodeAt(code, at) == steps[step]) {
      at += *InstructionLength(code.subspan(at));
      ++step;
    }
    if (step == steps.size()) longest = sequence;
  }
  // Only the first slot changes. The later instructions keep handlers of their own, so a jump into
  // the middle of the sequence still works.
  if (longest) slots_[index].handler = FusedHandlerOf(*longest);
}

bool Program::MarkInstructions(std::span<const StoredCell> code, CodeOrigin origin) {
  for (size_t index = 0; index < code.size();) {
    const std::optional<size_t> length = InstructionLength(code.subspan(index));
    if (!length) return false;
    if (origin == CodeOrigin::ImageFile && OpcodeAt(code, index) == Opcode::native_call_direct) {
      return false;
    }
    // Operand cells stay unmarked. If the instruction at cell 0 has one operand, the next start is
    // cell 2, so byte offset 8 is a legal target and 4 is not.
    isStart_[index] = true;
    index += *length;
  }
  return true;
}

bool Program::Relocate(std::span<const StoredCell> code, size_t index) {
  const Opcode opcode = OpcodeAt(code, index);
  const size_t operand = index + 1;
  const size_t end = index + *InstructionLength(code.subspan(index));

  slots_[index].handler = HandlerOf(opcode);
  for (size_t at = operand; at < end; ++at) slots_[at].value = code[at];

  if (opcode == Opcode::native_call_direct) {
    slots_[operand].native = NativeOfId(code[operand]);
    return slots_[operand].native != nullptr;
  }
  if (opcode == Opcode::case_table) {
    for (size_t at = operand + 1; at < end; at += 2) {
      if (!RelocateTarget(code, at)) return false;
    }
  }
  if (OperandsOf(opcode) == Operands::Target && !RelocateTarget(code, operand)) return false;
  return opcode != Opcode::case_jump ||
         OpcodeAt(code, code[operand] / kCellSize) == Opcode::case_table;
}

bool Program::RelocateTarget(std::span<const StoredCell> code, size_t index) {
  slots_[index].target = Map().InstructionAt(code[index]);
  return slots_[index].target != nullptr;
}

// Changes the slots alone. The image's cells must get the same change, or a program made again
// from them would lack it.
void Program::PatchDirectCall(ucell offset, ScriptNative native) {
  const size_t index = offset / sizeof(cell);
  slots_[index].handler = HandlerOf(Opcode::native_call_direct);
  slots_[index + 1].native = native;
}

std::shared_ptr<Program> Program::Of(uint8_t* image) {
  KeptPrograms& kept = Kept();
  const std::lock_guard lock(kept.mutex);
  std::shared_ptr<Program>& program = kept.byImage[image];
  // Building under the lock keeps two threads from making the same program twice. A failed build
  // leaves a null entry, so the next call tries again.
  if (!program) program = vm_BrowseRelocate(ScriptImage(image).Code(), CodeOrigin::LoadedImage);
  return program;
}

void Program::Keep(const uint8_t* image, std::shared_ptr<Program> program) {
  KeptPrograms& kept = Kept();
  const std::lock_guard lock(kept.mutex);
  kept.byImage[image] = std::move(program);
}

// Must come before the image's memory is reused, or `Of` could return the old program for a new
// image at the same address.
void Program::Drop(const uint8_t* image) {
  KeptPrograms& kept = Kept();
  const std::lock_guard lock(kept.mutex);
  kept.byImage.erase(image);
}
