// A script image, loaded and run with the machine's own libraries. The first byte chooses how; the
// rest is the image, whose stored size the target sets to the input's, so that most mutations reach
// the checks behind the header.
//
// An image that loads is also run: its code is laid out again with a `debug_break` before every
// instruction, or before every sequence that the interpreter fuses, and the debug hook ends a run
// after a fixed number of them. Jumps, cases and entry points are moved with their instructions;
// one into the middle of a fused sequence passes a break of its own on the way. The computed
// jumps that cannot grow the stack become calls, which do. A loop that passes no break must then
// fill or empty the stack as it goes, so it ends; one that still did not would show as
// libFuzzer's time-out.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/support/fresh_folder.h"
#include "fuzz/support/fuzz_input.h"
#include "support/script/image_writer.h"
#include "vm/fusion.h"
#include "vm/image.h"
#include "vm/lib/libraries.h"
#include "vm/lib/operating_system.h"
#include "vm/machine.h"
#include "vm/opcodes.h"

namespace {

constexpr int kBreakBudget = 20'000;
// Beyond it, a declared memory size is cut back, so that no input asks for gigabytes.
constexpr int32_t kMaxMemoryBytes = 1 << 20;
constexpr int kMaxContinues = 3;

// The first byte of the input.
constexpr uint8_t kRunsImage = 0x01;
constexpr uint8_t kCompact = 0x02;
constexpr uint8_t kInlineNames = 0x04;
constexpr uint8_t kOnClone = 0x08;
constexpr uint8_t kBreakEachInstruction = 0x10;
// For a run, the top three bits choose the stack: 512 bytes times 1 to 8. For an image that is
// only loaded, this one loads it from a file, which may end before its header says.
constexpr uint8_t kFromFile = 0x20;

int g_breaksLeft = 0;

// The time library reads and sets the clock through it: here time stands still, whatever a script
// sets, and nothing reaches the terminal or the network.
class StillSystem final : public OperatingSystem {
 public:
  time_t Now() override { return kNow; }
  void SetTime(time_t) override {}
  int64_t ProcessorTimeUs() override { return 0; }
  int ReadKey() override { return kNoKey; }
  bool IsKeyWaiting() override { return false; }
  void Print(std::string_view) override {}
  bool SendDatagram(int, std::string_view, const sockaddr_in&) override { return false; }

 private:
  static constexpr time_t kNow = 1'800'000'000;
};

int CountBreak(ScriptMachine*) {
  return --g_breaksLeft > 0 ? VM_RESULT_NONE : VM_RESULT_FORCED_EXIT;
}

// Script addresses, and so the arguments on the stack, need not be aligned.
cell CellAt(const cell* at) {
  cell value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Stands in for every native that the libraries lack: it reads each argument that the count
// claims, as a careless native would.
cell AnyNative(ScriptMachine* machine, cell* params) {
  ucell sum = 0;
  const cell count = CellAt(params) / static_cast<cell>(sizeof(cell));
  for (cell index = 1; index <= count; ++index) {
    cell* cells = nullptr;
    if (vm_GetAddr(machine, CellAt(params + index), &cells) == VM_RESULT_NONE) {
      sum += static_cast<ucell>(CellAt(cells));
    }
  }
  return static_cast<cell>(sum);
}

struct Machine {
  Machine() = default;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine() {
    vm_TimeDetach(&record);
    vm_StringDetach(&record);
    vm_FloatDetach(&record);
    vm_CoreDetach(&record);
    vm_FreeImage(&record);
  }
  ScriptMachine record{};
};

// The length in cells of the instruction at the start of `code`; nothing when it is cut short or
// no instruction at all. The loader has checked the code already, so this only steps through it.
std::optional<size_t> Length(std::span<const StoredCell> code) {
  const cell opcode = code[0];
  if (opcode < 1 || opcode >= kOpcodeCount) return std::nullopt;
  const cell count = code.size() > 1 ? cell{code[1]} : 0;
  switch (OperandsOf(static_cast<Opcode>(opcode))) {
    case Operands::None:
      return 1;
    case Operands::One:
    case Operands::Target:
      return 2;
    case Operands::Two:
      return 3;
    case Operands::Bytes:
      return 2 + static_cast<size_t>(count) / sizeof(cell);
    case Operands::Cases:
      return 3 + 2 * static_cast<size_t>(count);
  }
  return std::nullopt;
}

// How many instructions from `index` on the interpreter runs as one, at least one.
size_t FusedLength(std::span<const StoredCell> code, const std::vector<size_t>& starts,
                   size_t instruction) {
  size_t longest = 1;
  for (const FusedSequence& sequence : kFusedSequences) {
    const std::span<const Opcode> steps = sequence.Steps();
    if (steps.size() <= longest || instruction + steps.size() > starts.size()) continue;
    bool matches = true;
    for (size_t step = 0; step < steps.size() && matches; ++step) {
      matches = static_cast<Opcode>(cell{code[starts[instruction + step]]}) == steps[step];
    }
    if (matches) longest = steps.size();
  }
  return longest;
}

// The code with its breaks, and where each old offset went.
struct LaidOut {
  std::vector<cell> code;
  // By old cell index: the new offset that a jump there goes to, or none.
  std::vector<std::optional<cell>> targets;
  std::vector<std::optional<cell>> instructions;  // The instruction's own offset.

  cell Target(cell oldOffset) const {
    const auto index = static_cast<size_t>(static_cast<ucell>(oldOffset) / sizeof(cell));
    if (oldOffset % static_cast<cell>(sizeof(cell)) != 0 || index >= targets.size() ||
        !targets[index]) {
      return -1;  // Nowhere, as it was before.
    }
    return *targets[index];
  }
};

std::optional<LaidOut> LayOut(std::span<const StoredCell> code, bool breakEachInstruction) {
  std::vector<size_t> starts;
  for (size_t index = 0; index < code.size();) {
    const std::optional<size_t> length = Length(code.subspan(index));
    if (!length || *length > code.size() - index) return std::nullopt;
    starts.push_back(index);
    index += *length;
  }

  LaidOut out;
  out.targets.resize(code.size());
  out.instructions.resize(code.size());
  constexpr auto kBreak = static_cast<cell>(Opcode::debug_break);
  const auto offset = [&out] { return static_cast<cell>(out.code.size() * sizeof(cell)); };
  std::vector<size_t> insideGroups;
  for (size_t instruction = 0; instruction < starts.size();) {
    const size_t group = breakEachInstruction ? 1 : FusedLength(code, starts, instruction);
    out.targets[starts[instruction]] = offset();
    out.code.push_back(kBreak);
    for (size_t step = 0; step < group; ++step, ++instruction) {
      const size_t start = starts[instruction];
      if (step > 0) insideGroups.push_back(start);
      out.instructions[start] = offset();
      const size_t end = instruction + 1 < starts.size() ? starts[instruction + 1] : code.size();
      for (size_t at = start; at < end; ++at) out.code.push_back(code[at]);
    }
  }
  // A jump into a fused sequence would reach the rest of it without a break, and a loop from its
  // end back into it would never pass one: such a jump goes through a break of its own, and then
  // on into the sequence. Past the code, a run still stops as it would at the end.
  if (!insideGroups.empty()) {
    out.code.insert(out.code.end(), {ToCell(Opcode::jump_relative), 2});
    for (const size_t start : insideGroups) {
      out.targets[start] = offset();
      out.code.insert(out.code.end(),
                      {kBreak, ToCell(Opcode::jump_always), *out.instructions[start]});
    }
  }

  // Operands that name code offsets follow their instructions.
  for (size_t instruction = 0; instruction < starts.size(); ++instruction) {
    const size_t start = starts[instruction];
    const auto at = static_cast<size_t>(*out.instructions[start] / sizeof(cell));
    const auto opcode = static_cast<Opcode>(out.code[at]);
    if (opcode == Opcode::case_jump) {
      const cell table = out.code[at + 1];
      const auto index = static_cast<size_t>(static_cast<ucell>(table) / sizeof(cell));
      out.code[at + 1] = index < code.size() && out.instructions[index] && table % 4 == 0
                             ? *out.instructions[index]
                             : -1;
    } else if (OperandsOf(opcode) == Operands::Target) {
      out.code[at + 1] = out.Target(out.code[at + 1]);
    } else if (opcode == Opcode::case_table) {
      const auto count = static_cast<size_t>(out.code[at + 1]);
      out.code[at + 2] = out.Target(out.code[at + 2]);
      for (size_t pair = 0; pair < count; ++pair) {
        out.code[at + 4 + 2 * pair] = out.Target(out.code[at + 4 + 2 * pair]);
      }
    } else if (opcode == Opcode::jump_relative) {
      const auto oldNext = static_cast<cell>((start + 2) * sizeof(cell));
      const cell target =
          out.Target(static_cast<cell>(oldNext + static_cast<ucell>(out.code[at + 1])));
      const cell newNext = *out.instructions[start] + 2 * static_cast<cell>(sizeof(cell));
      out.code[at + 1] = target < 0 ? 2 : target - newNext;
    } else if (opcode == Opcode::jump_pri ||
               (opcode == Opcode::pri_write_register &&
                out.code[at + 1] == static_cast<cell>(SpecialRegister::Position))) {
      // A jump to itself would pass no break; a call to itself fills the stack.
      out.code[at] = static_cast<cell>(Opcode::call_pri);
      if (opcode == Opcode::pri_write_register) out.code[at + 1] = ToCell(Opcode::no_op);
    }
  }
  return out;
}

std::string NameOf(int (*get)(ScriptMachine*, int, char*), ScriptMachine* machine, int index) {
  char name[kMaxNameLength + 2] = {};
  int length = 0;
  if (vm_NameLength(machine, &length) != VM_RESULT_NONE || length > kMaxNameLength) return {};
  return get(machine, index, name) == VM_RESULT_NONE ? std::string(name) : std::string();
}

// The loaded image again, with its code laid out for a bounded run.
std::optional<std::vector<uint8_t>> Rebuild(ScriptMachine& loaded, uint8_t mode) {
  const ScriptImage image(loaded.image);
  const std::optional<LaidOut> laidOut = LayOut(image.Code(), (mode & kBreakEachInstruction) != 0);
  if (!laidOut) return std::nullopt;

  ImageContents contents;
  contents.code = laidOut->code;
  int count = 0;
  vm_CountPublics(&loaded, &count);
  for (int index = 0; index < count; ++index) {
    contents.publics.push_back({NameOf(vm_GetPublic, &loaded, index),
                                laidOut->Target(image.Table(TableKind::Publics).Value(index))});
  }
  vm_NumNatives(&loaded, &count);
  for (int index = 0; index < count; ++index) {
    contents.natives.push_back({NameOf(vm_GetNative, &loaded, index), 0});
  }
  vm_NumPubVars(&loaded, &count);
  for (int index = 0; index < count; ++index) {
    char name[kMaxNameLength + 2] = {};
    cell address = 0;
    if (vm_GetPubVar(&loaded, index, name, &address) == VM_RESULT_NONE) {
      contents.variables.push_back({name, address});
    }
  }
  vm_NumTags(&loaded, &count);
  for (int index = 0; index < count; ++index) {
    char name[kMaxNameLength + 2] = {};
    cell id = 0;
    if (vm_GetTag(&loaded, index, name, &id) == VM_RESULT_NONE) contents.tags.push_back({name, id});
  }
  const std::span<const uint8_t> data(DataOf(loaded), static_cast<size_t>(image.HeapLow()));
  contents.data.resize(data.size() / sizeof(cell));
  // An image may have no data at all, and an empty vector no storage to copy to.
  if (!contents.data.empty()) {
    std::memcpy(contents.data.data(), data.data(), contents.data.size() * sizeof(cell));
  }
  contents.mainEntry =
      image.Header().main_entry < 0 ? -1 : laidOut->Target(image.Header().main_entry);

  ImageOptions options;
  options.compact = (mode & kCompact) != 0;
  options.inlineNames = (mode & kInlineNames) != 0;
  options.stackBytes = 512 * (1 + (mode >> 5));
  return WriteImage(contents, options);
}

// Every name of the image that the libraries left unbound gets the stand-in.
void BindTheRest(ScriptMachine& machine) {
  int count = 0;
  vm_NumNatives(&machine, &count);
  std::vector<std::string> names;
  for (int index = 0; index < count; ++index)
    names.push_back(NameOf(vm_GetNative, &machine, index));
  std::vector<ScriptNativeEntry> entries;
  for (const std::string& name : names) entries.push_back({name.c_str(), AnyNative});
  vm_Register(&machine, entries.data(), static_cast<int>(entries.size()));
}

int Attach(ScriptMachine& machine) {
  vm_CoreAttach(&machine);
  vm_FloatAttach(&machine);
  vm_StringAttach(&machine);
  vm_TimeAttach(&machine);
  BindTheRest(machine);
  return vm_SetDebugHook(&machine, CountBreak);
}

// Runs the entry point, then lets a sleeping run go on a few times.
void Run(ScriptMachine& machine, int entry, FuzzInput& arguments) {
  const int pushes = arguments.TakeChoice(4);
  for (int push = 0; push < pushes; ++push) {
    if (arguments.TakeBool()) {
      vm_PushValue(&machine, static_cast<cell>(arguments.TakeUint32()));
    } else {
      const std::span<const uint8_t> bytes = arguments.TakeMessage(64);
      const std::string text(bytes.begin(), bytes.end());
      cell address = 0;
      vm_PushString(&machine, &address, nullptr, text.c_str(), arguments.TakeBool(), 0);
    }
  }
  cell result = 0;
  int code = vm_Exec(&machine, &result, entry);
  for (int again = 0; code == VM_RESULT_SLEEP_MODE && again < kMaxContinues; ++again) {
    code = vm_Exec(&machine, &result, VM_RUN_CONTINUE);
  }
  vm_HeapRewind(&machine, machine.heap_low);
}

void RunAll(ScriptMachine& machine, FuzzInput& arguments) {
  if (ScriptImage(machine.image).Header().main_entry >= 0) Run(machine, VM_RUN_MAIN, arguments);
  int count = 0;
  vm_CountPublics(&machine, &count);
  for (int index = 0; index < count && g_breaksLeft > 0; ++index) Run(machine, index, arguments);
}

void LoadAndRun(std::span<const uint8_t> bytes, uint8_t mode, FuzzInput& arguments) {
  // Whole cells, aligned as a file's contents are in a block of their own.
  std::vector<uint8_t> imageBytes(bytes.begin(), bytes.end());
  if (imageBytes.size() < sizeof(ScriptFileHeader)) return;
  ScriptFileHeader header;
  std::memcpy(&header, imageBytes.data(), sizeof header);
  header.size = static_cast<int32_t>(imageBytes.size());
  if (header.memory_size < header.size || header.memory_size > kMaxMemoryBytes) {
    header.memory_size = header.size + 1024;
  }
  std::memcpy(imageBytes.data(), &header, sizeof header);

  Machine loaded;
  if (!(mode & kRunsImage) && (mode & kFromFile)) {
    // The stored size as the image gives it, so that the file may fall short of it.
    std::memcpy(imageBytes.data(), bytes.data(), sizeof header.size);
    std::ofstream("image.amx", std::ios::binary)
        .write(reinterpret_cast<const char*>(imageBytes.data()),
               static_cast<std::streamsize>(imageBytes.size()));
    if (vm_LoadImageFile(&loaded.record, "image.amx") == VM_RESULT_NONE) Attach(loaded.record);
    return;
  }
  if (vm_LoadImageMemory(&loaded.record, imageBytes.data()) != VM_RESULT_NONE) return;
  Attach(loaded.record);
  if (!(mode & kRunsImage)) return;

  const std::optional<std::vector<uint8_t>> rebuilt = Rebuild(loaded.record, mode);
  if (!rebuilt) return;
  Machine bounded;
  if (vm_LoadImageMemory(&bounded.record, rebuilt->data()) != VM_RESULT_NONE) return;
  Attach(bounded.record);
  g_breaksLeft = kBreakBudget;
  if (!(mode & kOnClone)) {
    RunAll(bounded.record, arguments);
    return;
  }
  const ScriptFileHeader& built = ScriptImage(bounded.record.image).Header();
  std::vector<uint8_t> cloneData(static_cast<size_t>(built.memory_size - built.dat));
  Machine clone;
  if (vm_Clone(&clone.record, &bounded.record, cloneData.data()) != VM_RESULT_NONE) return;
  Attach(clone.record);
  RunAll(clone.record, arguments);
  vm_FreeImage(&clone.record);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  MoveIntoFreshFolder(argc, argv);
  static StillSystem system;
  SetOperatingSystem(&system);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input({data, size});
  const uint8_t mode = input.TakeByte();
  const uint16_t imageLength = input.TakeUint16();
  const std::span<const uint8_t> image = input.TakeBytes(imageLength);
  LoadAndRun(image, mode, input);
  return 0;
}
