// Turns images into machines, and releases them.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/file.h"
#include "vm/compact_code.h"
#include "vm/image.h"
#include "vm/machine.h"
#include "vm/native_ids.h"
#include "vm/opcodes.h"
#include "vm/program.h"

namespace {

// Zeroes behind the block, which no script can reach. They end a plug-in's scan of a string that
// the script has left unterminated, at whatever alignment.
constexpr size_t kGuardBytes = 2 * sizeof(cell);

// Blocks come from `calloc`, and `vm_FreeImage` releases adopted ones with `free`, so this deleter
// has to match.
struct FreeBlock {
  void operator()(uint8_t* block) const { std::free(block); }
};
using Block = std::unique_ptr<uint8_t, FreeBlock>;

// These bounds keep the length after the header from going negative and the copied image within
// its block. The other fields are left to `vm_Init`.
bool IsLoadable(const ScriptFileHeader& header) {
  return header.magic == VM_IMAGE_MAGIC && header.size >= int32_t{sizeof header} &&
         header.size <= header.memory_size;
}

// The block starts with the very header that sized it, even if the source changes meanwhile.
Block AllocateBlock(const ScriptFileHeader& header) {
  Block block(static_cast<uint8_t*>(std::calloc(header.memory_size + kGuardBytes, 1)));
  if (block) std::memcpy(block.get(), &header, sizeof header);
  return block;
}

// Clears the record first, because `vm_Init` refuses one that is marked as relocated and keeps a
// callback that it finds there. The machine owns the block only after success; on failure the
// block is freed here and the record has no image.
int Adopt(ScriptMachine& machine, Block block) {
  machine = {};
  const int result = vm_Init(&machine, block.get());
  if (result == VM_RESULT_NONE) machine.image = block.release();
  return result;
}

// Each public must start at an instruction that the code map knows, and so must the main entry
// unless it is negative, which means that there is none.
bool HasSoundEntryPoints(const ScriptImage& image, const CodeMap& code) {
  const ScriptTable publics = image.Table(TableKind::Publics);
  for (int index = 0; index < publics.Count(); ++index) {
    if (!code.InstructionAt(publics.Value(index))) return false;
  }
  return image.Header().main_entry < 0 || code.InstructionAt(image.Header().main_entry);
}

// Empties the heap and the stack of a machine whose `image` and `data` are set.
void ResetMemory(ScriptMachine& machine) {
  const ScriptImage image(machine.image);
  machine.heap_low = machine.heap_top = image.HeapLow();
  machine.stack_top = machine.stack_ptr = image.StackTop();
  *StoredCell::At(DataOf(machine) + machine.stack_top) = 0;
}

// The version test is the mirror image of the one in `vm_Init`, and plug-ins know it that way.
int CheckHeaderForQuery(const ScriptMachine* machine) {
  const std::optional<ScriptImage> image = ScriptImage::Of(machine);
  if (!image) return VM_RESULT_BAD_FILE_FORMAT;
  const ScriptFileHeader& header = image->Header();
  if (header.file_version > kMachineVersion || header.vm_version < kOldestImageVersion) {
    return VM_RESULT_NEWER_VERSION;
  }
  return VM_RESULT_NONE;
}

}  // namespace

int vm_LoadImageFile(ScriptMachine* machine, const char* path) {
  if (!machine || !path) return VM_RESULT_PARAMETER_ERROR;
  const File file = OpenFile(path, "rb");
  if (!file) return VM_RESULT_NOT_FOUND;

  ScriptFileHeader header;
  struct stat status;
  // The order matters: the header is tested only once it has been read in full. A file shorter
  // than its header states is refused before a block is allocated.
  if (std::fread(&header, sizeof header, 1, file.get()) != 1 || !IsLoadable(header) ||
      fstat(fileno(file.get()), &status) != 0 || status.st_size < header.size) {
    return VM_RESULT_BAD_FILE_FORMAT;
  }
  Block block = AllocateBlock(header);
  if (!block) return VM_RESULT_OUT_OF_MEMORY;
  const size_t rest = header.size - sizeof header;
  // The file may have shrunk since its size was tested, so a short read is still a failure.
  if (std::fread(block.get() + sizeof header, 1, rest, file.get()) != rest) {
    return VM_RESULT_BAD_FILE_FORMAT;
  }
  return Adopt(*machine, std::move(block));
}

int vm_LoadImageMemory(ScriptMachine* machine, const void* bytes) {
  if (!machine || !bytes) return VM_RESULT_PARAMETER_ERROR;
  ScriptFileHeader header;
  std::memcpy(&header, bytes, sizeof header);
  if (!IsLoadable(header)) return VM_RESULT_BAD_FILE_FORMAT;
  Block block = AllocateBlock(header);
  if (!block) return VM_RESULT_OUT_OF_MEMORY;
  std::memcpy(block.get() + sizeof header, static_cast<const uint8_t*>(bytes) + sizeof header,
              header.size - sizeof header);
  return Adopt(*machine, std::move(block));
}

int vm_Init(ScriptMachine* machine, void* block) {
  if (!machine || !block) return VM_RESULT_PARAMETER_ERROR;
  // The flags are read before anything is set, so a host that calls this directly must pass an
  // initialized record.
  if (machine->flags & VM_STATE_RELOCATED) return VM_RESULT_NOT_INITIALIZED;
  auto* const bytes = static_cast<uint8_t*>(block);
  const ScriptImage image(bytes);
  if (const int result = image.Check()) return result;

  const ScriptFileHeader& header = image.Header();
  std::span<const StoredCell> code = image.Code();
  std::optional<std::vector<cell>> expanded;
  if (image.IsCompact()) {
    // Expansion goes to a separate vector, since the compact code still lies in the block and a
    // failure must leave the block as it was. The expanded code fills the range from `cod` to
    // `hea`, so the data is part of it.
    expanded = expand({bytes + header.cod, bytes + header.size}, header.hea - header.cod);
    if (!expanded) return VM_RESULT_BAD_FILE_FORMAT;
    code = {StoredCell::At(expanded->data()), code.size()};
  }
  std::shared_ptr<Program> program = Program::vm_BrowseRelocate(code, CodeOrigin::ImageFile);
  if (!program || !HasSoundEntryPoints(image, program->Map())) return VM_RESULT_BAD_FILE_FORMAT;

  // The image is sound. Only from here on are the block and the record written.
  if (expanded) std::copy(expanded->begin(), expanded->end(), image.Code().data());
  const ScriptTable natives = image.Table(TableKind::Natives);
  // Whatever the file holds in these entries is replaced, so that `vm_Register` finds every native
  // unbound.
  for (int index = 0; index < natives.Count(); ++index) natives.Value(index) = kUnboundNative;
  // The program is filed under the block's address, which is also what `vm_Teardown` drops it by.
  Program::Keep(bytes, std::move(program));

  machine->image = bytes;
  // Null data marks the machine as the image's owner rather than a clone; `vm_Teardown` and
  // `vm_FreeImage` go by it. It has to be set before `ResetMemory`, which finds the stack through
  // it.
  machine->data = nullptr;
  ResetMemory(*machine);
  // A callback that the host set beforehand is kept.
  if (!machine->callback) machine->callback = vm_Callback;
  machine->direct_call_op = ToCell(Opcode::native_call_direct);
  machine->flags = VM_STATE_RELOCATED;
  return VM_RESULT_NONE;
}

int vm_Clone(ScriptMachine* target, ScriptMachine* source, void* data) {
  if (!source) return VM_RESULT_BAD_FILE_FORMAT;
  if (!target) return VM_RESULT_PARAMETER_ERROR;
  if (!(source->flags & VM_STATE_RELOCATED)) return VM_RESULT_NOT_INITIALIZED;
  if (const int result = CheckHeaderForQuery(source)) return result;
  if (!data) return VM_RESULT_PARAMETER_ERROR;

  // Copies the source's variables as they are now, not as the file had them. Heap and stack are
  // not copied: the clone starts with both empty.
  std::memmove(data, DataOf(*source), ScriptImage(source->image).HeapLow());
  // The image is shared, not copied, which is why the source has to outlive its clones.
  target->image = source->image;
  target->data = static_cast<uint8_t*>(data);
  ResetMemory(*target);
  // Hooks that the target already has win over those of the source.
  if (!target->callback) target->callback = source->callback;
  if (!target->debug_hook) target->debug_hook = source->debug_hook;
  target->flags = source->flags;
  return VM_RESULT_NONE;
}

int vm_Teardown(ScriptMachine* machine) {
  // A clone leaves the program in place, because its source still runs on it.
  if (machine && !machine->data) Program::Drop(machine->image);
  return VM_RESULT_NONE;
}

int vm_FreeImage(ScriptMachine* machine) {
  if (!machine || !machine->image) return VM_RESULT_NONE;
  vm_Teardown(machine);
  // This has to be read before the record is cleared. A clone's own data block is not freed here;
  // it stays with the caller who supplied it.
  const bool isClone = machine->data != nullptr;
  if (!isClone) std::free(machine->image);
  *machine = {};
  return VM_RESULT_NONE;
}

int vm_CompileJit(ScriptMachine*, void*, void*) { return VM_RESULT_NO_JIT; }

int vm_HeaderFlags(ScriptMachine* machine, uint16_t* flags) {
  // The output is zeroed before the machine is tested, so a caller who ignores the result code
  // reads 0.
  if (!flags) return VM_RESULT_PARAMETER_ERROR;
  *flags = 0;
  if (const int result = CheckHeaderForQuery(machine)) return result;
  *flags = ScriptImage(machine->image).Header().flags;
  return VM_RESULT_NONE;
}

int vm_MemorySizes(ScriptMachine* machine, int* codeSize, int* dataSize, int* stackAndHeapSize) {
  if (const int result = CheckHeaderForQuery(machine)) return result;
  const ScriptFileHeader& header = ScriptImage(machine->image).Header();
  // The sizes are gaps between offsets: with `cod` at 100, `dat` at 500, `hea` at 700 and a
  // `memory_size` of 4796, they are 400, 200 and 4096. For a compact image they describe the
  // expanded form.
  if (codeSize) *codeSize = header.dat - header.cod;
  if (dataSize) *dataSize = header.hea - header.dat;
  if (stackAndHeapSize) *stackAndHeapSize = header.memory_size - header.hea;
  return VM_RESULT_NONE;
}
