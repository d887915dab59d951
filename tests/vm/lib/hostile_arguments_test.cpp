// Every native of every library, called with numbers that are no fit addresses, sizes, counts or
// positions, must end normally or with its failure code, and touch nothing outside the script.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/base/fake_hosts.h"
#include "support/base/temp_folder.h"
#include "support/script/hostile_cells.h"
#include "support/script/loaded_script.h"
#include "tests/vm/lib/fake_system.h"
#include "vm/lib/libraries.h"

namespace {

struct Library {
  int (*attach)(ScriptMachine*);
  std::vector<const char*> natives;
};

const Library kLibraries[] = {
    {vm_CoreAttach,
     {"numargs", "getarg", "setarg", "heapspace", "funcidx", "swapchars", "tolower", "toupper",
      "min", "max", "clamp", "random", "getproperty", "setproperty", "deleteproperty",
      "existproperty"}},
    {vm_FloatAttach,
     {"float", "floatstr", "floatmul", "floatdiv", "floatadd", "floatsub", "floatfract",
      "floatround", "floatcmp", "floatsqroot", "floatpower", "floatlog", "floatsin", "floatcos",
      "floattan", "floatabs"}},
    {vm_StringAttach,
     {"ispacked", "memcpy", "strcat", "strcmp", "strdel", "strfind", "strins", "strlen", "strmid",
      "strpack", "strunpack", "strval", "uudecode", "uuencode", "valstr"}},
    // "ftemp" comes first, so that the small numbers are handles of open files for the others.
    {vm_FileAttach,
     {"ftemp", "fopen", "fclose", "fwrite", "fread", "fputchar", "fgetchar", "fblockwrite",
      "fblockread", "fseek", "fexist", "flength", "fremove"}},
    {vm_TimeAttach, {"gettime", "settime", "getdate", "setdate", "tickcount", "settimer"}},
    {vm_ConsoleAttach,
     {"getchar", "getstring", "getvalue", "print", "printf", "clrscr", "clreol", "gotoxy",
      "wherexy", "setattr", "console", "consctrl"}},
    {vm_DGramAttach, {"sendstring", "sendpacket", "listenport"}},
};

constexpr int kMostArguments = 5;

TEST(HostileArguments, NeverReachBeyondTheScript) {
  TempFolder folder;
  setenv("AMXFILE", folder.Path().c_str(), 1);
  FakeSystem system;
  const FakeHosts hosts;
  const std::set<int> allowed{VM_RESULT_NONE, VM_RESULT_INVALID_MEMORY_ACCESS,
                              VM_RESULT_NATIVE_FAILED, VM_RESULT_PARAMETER_ERROR,
                              VM_RESULT_DOMAIN_ERROR};

  for (const Library& library : kLibraries) {
    for (const char* native : library.natives) {
      for (const cell value : kHostileCells) {
        // Once with every argument `value`, once after a text that ends the data.
        for (const bool withText : {false, true}) {
          for (int count = 0; count <= kMostArguments; ++count) {
            ScriptValues arguments(count, ScriptValue(value));
            if (withText && count > 0) arguments[0] = "ab";
            const NativeOutcome call = CallNativeWith(library.attach, native, arguments);
            EXPECT_TRUE(allowed.contains(call.code))
                << native << " of " << count << " times " << value << ": " << call;
          }
        }
      }
    }
  }
  vm_CoreDetach(nullptr);
  vm_DGramDetach(nullptr);
  unsetenv("AMXFILE");
}

}  // namespace
