// An image's code, verified and in the form that the interpreter runs: one pointer-sized slot for
// each cell. A program holds nothing that its image does not, so it can be dropped and made again
// at any time. It belongs to the thread of its image's machines; any thread may look one up.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vm/machine_types.h"
#include "vm/script_memory.h"

union CodeSlot {
  const void* handler;     // Of an opcode.
  const CodeSlot* target;  // Of a jump, a call or a case.
  ScriptNative native;     // Of a direct native call.
  ucell value;             // Of any other operand.
};

// Turns code offsets into slots and back. Valid while its program lives.
struct CodeMap {
  // Null unless an instruction starts at `offset`.
  const CodeSlot* InstructionAt(ucell offset) const {
    // The rotation makes an offset that is no multiple of four too large as well.
    const ucell index = std::rotr(offset, 2);
    return index < count && isStart[index] ? slots + index : nullptr;
  }
  ucell OffsetOf(const CodeSlot* slot) const {
    return static_cast<ucell>(slot - slots) * sizeof(cell);
  }

  const CodeSlot* slots;
  const uint8_t* isStart;
  ucell count;
};

// Direct native calls are legal only in code that we have patched ourselves.
enum class CodeOrigin { ImageFile, LoadedImage };

class Program {
 public:
  // Null when the code is malformed or can jump to anything but the start of an instruction.
  static std::shared_ptr<Program> vm_BrowseRelocate(std::span<const StoredCell> code,
                                                    CodeOrigin origin);

  // The program of a prepared image, made anew if it was dropped. Null when that fails.
  static std::shared_ptr<Program> Of(uint8_t* image);
  static void Keep(const uint8_t* image, std::shared_ptr<Program> program);
  static void Drop(const uint8_t* image);

  explicit Program(size_t cellCount);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  CodeMap Map() const {
    return {slots_.data(), isStart_.data(), static_cast<ucell>(isStart_.size())};
  }

  // `offset` must be that of a native call.
  void PatchDirectCall(ucell offset, ScriptNative native);

 private:
  bool MarkInstructions(std::span<const StoredCell> code, CodeOrigin origin);
  bool Relocate(std::span<const StoredCell> code, size_t index);
  bool RelocateTarget(std::span<const StoredCell> code, size_t index);
  // Gives the instruction at `index` the handler of the sequence that it starts, if any.
  void Fuse(std::span<const StoredCell> code, size_t index);

  // One more than there are cells: the last stops a run that falls off the end of the code.
  std::vector<CodeSlot> slots_;
  std::vector<uint8_t> isStart_;
};
