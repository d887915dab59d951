#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/machine.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::vector<std::string> g_lines;
const char* g_path = nullptr;

void Log(std::string_view line) { g_lines.emplace_back(line); }
const char* Path() { return g_path; }

TEST(ReportError, LogsOneLineNamingTheGameModeFileForEveryCodeButZero) {
  vm_ReportError(VM_RESULT_BAD_ENTRY_POINT);
  vm_SetErrorReporter({Log, Path});
  vm_ReportError(VM_RESULT_NONE);
  EXPECT_THAT(g_lines, IsEmpty());

  g_path = "gamemodes/grid.amx";
  vm_ReportError(VM_RESULT_BAD_ENTRY_POINT);
  vm_ReportError(99);
  g_path = nullptr;
  vm_ReportError(VM_RESULT_DIVIDE_BY_ZERO);
  EXPECT_THAT(
      g_lines,
      ElementsAre(std::string("Script[gamemodes/grid.amx]: Run time error 20: \"") +
                      vm_ErrorText(20) + "\"",
                  "Script[gamemodes/grid.amx]: Run time error 99: \"(unknown)\"",
                  std::string("Script[]: Run time error 11: \"") + vm_ErrorText(11) + "\""));
  vm_SetErrorReporter({});
}

}  // namespace
