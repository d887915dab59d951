#include <algorithm>
#include <optional>
#include <string>

#include "vm/lib/characters.h"
#include "vm/lib/console_format.h"
#include "vm/lib/idle_hook.h"
#include "vm/lib/libraries.h"
#include "vm/lib/library_native.h"
#include "vm/lib/operating_system.h"

namespace {

constexpr char kKeyPublic[] = "@keypressed";
constexpr int kEscapeKey = '\33';
constexpr int kDeleteKey = 0x7F;  // What most terminals send for the backspace key.
constexpr int kHighestBase = 36;
constexpr cell kLineWrapControl = 1;

constexpr cell kUnchanged = -1;
constexpr int64_t kFirstForeground = 30;
constexpr int64_t kFirstBackground = 40;

struct TextAttributes {
  uint16_t foreground : 4 = 7;
  uint16_t background : 7 = 0;
  bool highlight : 1 = false;
};

TextAttributes g_attributes;
IdleHook g_idleHook(vm_ConsoleIdle);

void Print(std::string_view text) { GetOperatingSystem().Print(text); }
void PrintControl(const std::string& control) { Print("\33[" + control); }

int ReadKey() { return GetOperatingSystem().ReadKey(); }

void Echo(int key) {
  if (key != kNoKey) Print(std::string(1, static_cast<char>(key)));
}

// `kHighestBase` for a key that is no digit of any base.
int DigitValue(int key) {
  if (key >= '0' && key <= '9') return key - '0';
  const int letter = LowerCaseOf(key);
  return letter >= 'a' && letter <= 'z' ? letter - 'a' + 10 : kHighestBase;
}

cell n_getchar(bool echo) {
  const int key = ReadKey();
  if (echo) Echo(key);
  return key;
}

cell n_getstring(const LibraryCall& call, cell string, cell size, bool pack) {
  const size_t cells = std::min<size_t>(std::max(size, 0), call.memory.CellsFrom(string).size());
  if (cells == 0) return 0;
  Characters line;
  while (line.size() < StringCapacity(cells, FormOf(pack))) {
    const int key = n_getchar(/*echo=*/true);
    if (key == kNoKey || key == '\n') break;
    line.push_back(key);
  }
  StoreCharacters(call.memory, string, 0, line, FormOf(pack));
  return static_cast<cell>(line.size());
}

// The terminators of `getvalue` follow its base.
bool IsTerminator(int key, NativeArgs args) {
  for (int number = 2; number <= args.Count(); ++number) {
    if (args[number] == key || args[number] == -key) return true;
  }
  return false;
}

// The keys of a number, less those that were taken back.
std::string ReadNumberKeys(int base, NativeArgs args) {
  std::string keys;
  for (int key = ReadKey(); key != kNoKey; key = ReadKey()) {
    const bool isTerminator = IsTerminator(key, args);
    if (!isTerminator && (key == '\b' || key == kDeleteKey)) {
      if (keys.empty()) continue;
      keys.pop_back();
      Print("\b \b");
      continue;
    }
    Echo(key);
    const bool belongs = DigitValue(key) < base || (key == '-' && keys.empty());
    if (isTerminator || !belongs) break;
    keys += static_cast<char>(key);
  }
  return keys;
}

cell n_getvalue(const LibraryCall& call, cell base) {
  if (base < 2 || base > kHighestBase) return 0;
  const std::string keys = ReadNumberKeys(base, call.args);
  const bool negative = keys.starts_with('-');
  ucell value = 0;
  for (const char digit : keys.substr(negative ? 1 : 0)) value = value * base + DigitValue(digit);
  return static_cast<cell>(negative ? 0 - value : value);
}

void n_setattr(cell foreground, cell background, cell highlight) {
  if (foreground >= 0) {
    PrintControl(std::to_string(kFirstForeground + foreground) + 'm');
    g_attributes.foreground = foreground;
  }
  if (background >= 0) {
    PrintControl(std::to_string(kFirstBackground + background) + 'm');
    g_attributes.background = background;
  }
  if (highlight >= 0) {
    PrintControl(std::to_string(highlight) + 'm');
    g_attributes.highlight = highlight != 0;
  }
}

void n_print(ScriptString string, cell foreground, cell background, cell highlight) {
  const TextAttributes previous = g_attributes;
  n_setattr(foreground, background, highlight);
  Print(string.Text());
  // A terminal resets its colours along with the highlight, so they are restored after it.
  const bool setHighlight = highlight >= 0;
  if (setHighlight) n_setattr(kUnchanged, kUnchanged, previous.highlight);
  n_setattr(setHighlight || foreground >= 0 ? previous.foreground : kUnchanged,
            setHighlight || background >= 0 ? previous.background : kUnchanged, kUnchanged);
}

void n_printf(const LibraryCall& call) {
  std::string text;
  if (!FormatConsoleText(call.memory, call.args, text)) call.Raise(VM_RESULT_NATIVE_FAILED);
  Print(text);
}

void n_clrscr() { PrintControl("2J"); }
void n_clreol() { PrintControl("K"); }

void n_gotoxy(cell x, cell y) { PrintControl(std::to_string(y) + ';' + std::to_string(x) + 'H'); }

// A decimal number of the terminal's answer, and the character that must end it.
std::optional<cell> ReadCoordinate(char end) {
  constexpr int kMostDigits = 9;
  cell value = 0;
  int digits = 0;
  for (int key = ReadKey(); key != end; key = ReadKey()) {
    if (DigitValue(key) >= 10 || ++digits > kMostDigits) return std::nullopt;
    value = value * 10 + DigitValue(key);
  }
  if (digits == 0) return std::nullopt;
  return value;
}

void n_wherexy(const LibraryCall& call, cell x, cell y) {
  PrintControl("6n");
  for (int key = ReadKey(); key != kEscapeKey; key = ReadKey()) {
    if (key == kNoKey) return;
  }
  if (ReadKey() != '[') return;
  const auto row = ReadCoordinate(';');
  if (!row) return;
  const auto column = ReadCoordinate('R');
  if (!column) return;
  call.memory.Write(x, *column);
  call.memory.Write(y, *row);
}

void n_console(cell columns, cell lines) {
  PrintControl("8;" + std::to_string(lines) + ';' + std::to_string(columns) + 't');
}

void n_consctrl(cell code, bool on) {
  if (code == kLineWrapControl) PrintControl(on ? "?7h" : "?7l");
}

constexpr ScriptNativeEntry kNatives[] = {
    LibraryNative<n_getchar>("getchar"),
    LibraryNative<n_getstring>("getstring"),
    LibraryNative<n_getvalue>("getvalue"),
    LibraryNative<n_print>("print"),
    LibraryNative<n_printf>("printf"),
    LibraryNative<n_clrscr>("clrscr"),
    LibraryNative<n_clreol>("clreol"),
    LibraryNative<n_gotoxy>("gotoxy"),
    LibraryNative<n_wherexy>("wherexy"),
    LibraryNative<n_setattr>("setattr"),
    LibraryNative<n_console>("console"),
    LibraryNative<n_consctrl>("consctrl"),
    {},
};

}  // namespace

int vm_ConsoleAttach(ScriptMachine* machine) {
  if (FindPublicIndex(machine, kKeyPublic)) g_idleHook.Install(machine);
  return vm_Register(machine, kNatives, -1);
}

int vm_ConsoleDetach(ScriptMachine*) {
  g_idleHook.ForgetPrevious();
  return VM_RESULT_NONE;
}

int vm_ConsoleIdle(ScriptMachine* machine) {
  if (!g_idleHook.CallPrevious(machine)) return VM_RESULT_NONE;
  const auto index = FindPublicIndex(machine, kKeyPublic);
  if (!index || !GetOperatingSystem().IsKeyWaiting()) return VM_RESULT_NONE;
  const int pushed = vm_PushValue(machine, ReadKey());
  return pushed != VM_RESULT_NONE ? pushed : RunPublicToItsEnd(machine, *index);
}
