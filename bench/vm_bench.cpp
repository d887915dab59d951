// Times the interpreter on three programs, in the form that a simple compiler emits (locals in
// the frame, every array index checked), against the same three in Lua:
//
//   vm_bench <lua interpreter> <folder of the .lua files>
//
// Each line gives both times, the best of a few turns that take them by turns, and their ratio;
// below 1 the script machine is the faster.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/script/loaded_script.h"

namespace {

using enum Opcode;
using Clock = std::chrono::steady_clock;

// The last valid index of the sieve's flags, so the array holds one cell more than this.
constexpr cell kSieveLimit = 100000;
constexpr cell kSieveRounds = 200;
// The largest sum in the loop, 65535 + 3 * 99999999 = 300065532, still fits a signed 32-bit cell.
constexpr cell kMixTurns = 100000000;
// Other work on the machine slows single turns down by half and more.
constexpr int kTurns = 3;

// The first parameter of a function, as an offset from its frame.
const cell kFirstParam = Param(0).number;

// `build` must emit a public function called `publicName` that takes `argument`. Lua is not passed
// the argument, so a changed size needs the same change in the .lua file.
struct Program {
  const char* title;
  const char* luaFile;
  const char* publicName;
  cell argument;
  std::function<void(ScriptBuilder&)> build;
};

void BuildFib(ScriptBuilder& script) {
  // Values below 2 return themselves, so fib(2) is 1 + 0. A call pushes the argument, then the
  // arguments' size in bytes. The first call's result waits on the stack while the second runs,
  // since that call overwrites the registers.
  script.Function("fib")
      .Emit(pri_load_local, kFirstParam)
      .Emit(alt_const, 2)
      .Emit(jump_if_greater_or_equal, "recurse")
      .Emit(pri_load_local, kFirstParam)
      .Emit(return_drop_args)
      .Label("recurse")
      .Emit(pri_load_local, kFirstParam)
      .Emit(add_const, -1)
      .Emit(push_pri)
      .Emit(push_const, kCellSize)
      .Emit(call_function, "fib")
      .Emit(push_pri)
      .Emit(pri_load_local, kFirstParam)
      .Emit(add_const, -2)
      .Emit(push_pri)
      .Emit(push_const, kCellSize)
      .Emit(call_function, "fib")
      .Emit(pop_alt)
      .Emit(add)
      .Emit(return_drop_args);
  script.Public("Run").CallFunction("fib", {Param(0)}).Return();
}

// flags[index] = value, with the index checked against the array's size.
void StoreFlag(ScriptBuilder& script, cell flags, const ScriptValue& index, cell value) {
  // The check comes before the index is turned into an address. That address then waits on the
  // stack, because loading the value overwrites pri, and returns in alt for the store.
  script.LoadPri(index)
      .Emit(bounds_check, kSieveLimit)
      .Emit(alt_const, flags)
      .Emit(pri_element_address)
      .Emit(push_pri)
      .Emit(pri_const, value)
      .Emit(pop_alt)
      .Emit(pri_store_indirect);
}

// destination = left + right, through the stack as an expression is evaluated.
void Sum(ScriptBuilder& script, const ScriptValue& destination, const ScriptValue& left,
         const ScriptValue& right) {
  // Left is pushed because loading right may overwrite the register that holds it.
  script.LoadPri(left).Emit(push_pri).LoadPri(right).Emit(pop_alt).Emit(add).Set(destination,
                                                                                 LastResult());
}

void BuildSieve(ScriptBuilder& script) {
  script.Variable("flags", CellArray(std::vector<cell>(kSieveLimit + 1)));
  const cell flags = script.AddressOf("flags");
  // These slots must stay below the number given to `Locals`.
  const ScriptValue round = Local(0), i = Local(1), j = Local(2), count = Local(3);
  script.Public("Run").Locals(4);
  script.For(round, 0, Param(0), [&] {
    // The round before cleared the composites, so every flag is set again.
    script.For(i, 0, kSieveLimit + 1, [&] { StoreFlag(script, flags, i, 1); });
    // Starting from zero each round makes the result one round's count, 9592 primes, so comparing
    // results cannot reveal a different number of rounds in Lua.
    script.Set(count, 0);
    script.For(i, 2, kSieveLimit + 1, [&] {
      script.LoadPri(i)
          .Emit(bounds_check, kSieveLimit)
          .Emit(alt_const, flags)
          .Emit(pri_load_element)
          .Emit(jump_if_zero, "composite")
          .Increment(count);
      // Clearing starts at twice i: for 3 it goes 6, 9, 12 and so on.
      Sum(script, j, i, i);
      // Leaving before the store keeps j within the bounds check: for i = 60000, j is 120000 and
      // nothing is cleared.
      script.Label("multiples").LoadPri(j).LoadAlt(kSieveLimit).Emit(jump_if_greater, "composite");
      StoreFlag(script, flags, j, 0);
      Sum(script, j, j, i);
      script.Emit(jump_always, "multiples").Label("composite");
    });
  });
  script.Return(count);
}

void BuildMix(ScriptBuilder& script) {
  const ScriptValue s = Local(0), i = Local(1);
  script.Public("Run").Locals(2).Set(s, 0);
  script.For(i, 0, Param(0), [&] {
    // From s = 0 the first turns give 0, 3, 9, 18; the mask keeps the low 16 bits.
    script.LoadPri(i)
        .Emit(multiply_const, 3)
        .Emit(push_pri)
        .LoadPri(s)
        .Emit(pop_alt)
        .Emit(add)
        .Emit(alt_const, 0xFFFF)
        .Emit(bit_and)
        .Set(s, LastResult());
  });
  script.Return(s);
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The result is text, so that the script's number can be compared with what Lua prints.
struct Timed {
  std::string result;
  double seconds;
};

Timed RunScript(const Program& program) {
  ScriptBuilder script;
  program.build(script);
  // Building and loading end before the clock starts, so only the run is timed.
  LoadedScript loaded(script);
  const Clock::time_point start = Clock::now();
  const RunOutcome outcome = loaded.Run(program.publicName, program.argument);
  const double seconds = SecondsSince(start);
  if (outcome.code != VM_RESULT_NONE) {
    std::fprintf(stderr, "%s: %s\n", program.title, vm_ErrorText(outcome.code));
    std::exit(1);
  }
  return {std::to_string(outcome.value), seconds};
}

Timed RunLua(const std::string& lua, const std::string& file) {
  const std::string command = lua + " '" + file + "'";
  // Unlike the script's time, this one includes starting the shell and the interpreter and loading
  // the file.
  const Clock::time_point start = Clock::now();
  std::FILE* const output = popen(command.c_str(), "r");
  if (!output) {
    std::perror(command.c_str());
    std::exit(1);
  }
  std::string result;
  char buffer[64];
  while (std::fgets(buffer, sizeof buffer, output)) result += buffer;
  // The output has been read to its end, so Lua cannot be stuck on a full pipe. A missing
  // interpreter shows up here as a non-zero status, not as a failed `popen`.
  const int status = pclose(output);
  const double seconds = SecondsSince(start);
  if (status != 0) {
    std::fprintf(stderr, "%s failed\n", command.c_str());
    std::exit(1);
  }
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return {result, seconds};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <lua interpreter> <folder of the .lua files>\n", argv[0]);
    return 2;
  }
  const std::vector<Program> programs = {
      {"fib(35)", "fib.lua", "Run", 35, BuildFib},
      {"sieve to 100000, 200 times", "sieve.lua", "Run", kSieveRounds, BuildSieve},
      {"100 million turns of s = (s + i * 3) & 0xFFFF", "mix.lua", "Run", kMixTurns, BuildMix},
  };
  bool agree = true;
  for (const Program& program : programs) {
    // Longer than any real turn, so the first one replaces it.
    Timed script{"", 1e9};
    Timed lua{"", 1e9};
    for (int turn = 0; turn < kTurns; ++turn) {
      const Timed scriptTurn = RunScript(program);
      const Timed luaTurn = RunLua(argv[1], std::string(argv[2]) + "/" + program.luaFile);
      // The time is the best of the turns, but the result is the last turn's.
      script = {scriptTurn.result, std::min(script.seconds, scriptTurn.seconds)};
      lua = {luaTurn.result, std::min(lua.seconds, luaTurn.seconds)};
    }
    if (script.result != lua.result) {
      std::printf("%s: the results differ: %s here, %s in Lua\n", program.title,
                  script.result.c_str(), lua.result.c_str());
      agree = false;
      continue;
    }
    std::printf("%-48s %6.3f s  Lua %6.3f s  ratio %.2f\n", program.title, script.seconds,
                lua.seconds, script.seconds / lua.seconds);
  }
  // A difference still lets the other programs run, while a failed run exits at once.
  return agree ? 0 : 1;
}
