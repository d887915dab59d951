/*
 * Natives that read and set the clock, and one timer that is polled while a machine idles. The
 * date and time natives break the operating system's time down as local time; their setters
 * replace single fields of the current local time and pass the result to `SetLocalTime`. The tick
 * count and the timer run on processor time instead. `vm_TimeAttach` installs the idle hook only
 * for a script that has the timer public, `n_settimer` arms the shared `g_timer`, and
 * `vm_TimeIdle` tests it and runs the public.
 */
#include <algorithm>
#include <ctime>
#include <limits>

#include "base/clock.h"
#include "vm/lib/idle_hook.h"
#include "vm/lib/libraries.h"
#include "vm/lib/library_native.h"
#include "vm/lib/operating_system.h"

namespace {

constexpr char kTimerPublic[] = "@timer";
constexpr int kFirstYear = 1900;
constexpr int64_t kClockStartMs = 500;
constexpr cell kTickGranularity = 1'000'000;

// One for all scripts.
struct Timer {
  uint32_t startMs = 0;
  uint32_t intervalMs = 0;  // 0 is off.
  bool repeats = false;
};

Timer g_timer;
IdleHook g_idleHook(vm_TimeIdle);

// Processor time, not the time that passes.
uint32_t LibraryClockMs() {
  return static_cast<uint32_t>(GetOperatingSystem().ProcessorTimeUs() / 1000 + kClockStartMs);
}

tm ToLocal(time_t time) {
  tm local{};
  localtime_r(&time, &local);
  return local;
}

void SetLocalTime(tm local) {
  // The new time may lie on the other side of a change to or from summer time.
  local.tm_isdst = -1;
  // `mktime` carries fields that are out of range, so minute 75 becomes a quarter past the next
  // hour. When it fails, the clock is left alone.
  const time_t time = std::mktime(&local);
  if (time != -1) GetOperatingSystem().SetTime(time);
}

// `value` as `tm` counts it, from `first`.
int CountFrom(int first, cell value) {
  // The clamp keeps the subtraction from overflowing. With `first` at 1900, the year 2024 gives
  // 124.
  return std::max(value, std::numeric_limits<cell>::min() + first) - first;
}

cell n_gettime(const LibraryCall& call, cell hour, cell minute, cell second) {
  const time_t now = GetOperatingSystem().Now();
  const tm local = ToLocal(now);
  call.memory.Write(hour, local.tm_hour);
  call.memory.Write(minute, local.tm_min);
  call.memory.Write(second, local.tm_sec);
  return static_cast<cell>(now);
}

void n_settime(cell hour, cell minute, cell second) {
  tm local = ToLocal(GetOperatingSystem().Now());
  if (hour >= 0) local.tm_hour = hour;
  if (minute >= 0) local.tm_min = minute;
  if (second >= 0) local.tm_sec = second;
  SetLocalTime(local);
}

cell n_getdate(const LibraryCall& call, cell year, cell month, cell day) {
  const tm local = ToLocal(GetOperatingSystem().Now());
  call.memory.Write(year, local.tm_year + kFirstYear);
  call.memory.Write(month, local.tm_mon + 1);
  call.memory.Write(day, local.tm_mday);
  return local.tm_yday + 1;
}

void n_setdate(cell year, cell month, cell day) {
  tm local = ToLocal(GetOperatingSystem().Now());
  // Here 0 keeps the current field, whereas in `n_settime` a negative number does, since 0 is a
  // real hour.
  if (year != 0) local.tm_year = CountFrom(kFirstYear, year);
  if (month != 0) local.tm_mon = CountFrom(1, month);
  if (day != 0) local.tm_mday = day;
  SetLocalTime(local);
}

cell n_tickcount(const LibraryCall& call, cell granularity) {
  call.memory.Write(granularity, kTickGranularity);
  // Without the sign bit the count never turns negative; it wraps to 0 instead.
  return static_cast<cell>(LibraryClockMs() & 0x7FFFFFFF);
}

void n_settimer(cell intervalMs, bool oneShot) {
  g_timer = {LibraryClockMs(), static_cast<uint32_t>(intervalMs), !oneShot};
}

constexpr ScriptNativeEntry kNatives[] = {
    LibraryNative<n_gettime, 3>("gettime"),
    LibraryNative<n_settime>("settime"),
    LibraryNative<n_getdate, 3>("getdate"),
    LibraryNative<n_setdate>("setdate"),
    LibraryNative<n_tickcount, 1>("tickcount"),
    LibraryNative<n_settimer, 2>("settimer"),
    {},
};

}  // namespace

int vm_TimeAttach(ScriptMachine* machine) {
  if (FindPublicIndex(machine, kTimerPublic)) g_idleHook.Install(machine);
  return vm_Register(machine, kNatives, -1);
}

int vm_TimeDetach(ScriptMachine*) {
  g_idleHook.ForgetPrevious();
  return VM_RESULT_NONE;
}

int vm_TimeIdle(ScriptMachine* machine) {
  if (!g_idleHook.CallPrevious(machine)) return VM_RESULT_NONE;
  const auto index = FindPublicIndex(machine, kTimerPublic);
  if (!index || g_timer.intervalMs == 0 ||
      MsSince(g_timer.startMs, LibraryClockMs()) < g_timer.intervalMs) {
    return VM_RESULT_NONE;
  }
  // The timer is updated before the public runs, so a `settimer` call inside the public is not
  // overwritten.
  if (g_timer.repeats) {
    // Counting from the due time keeps a late poll from shifting the rhythm: started at 1000 with
    // an interval of 100 and polled at 1130, it is next due at 1200, not 1230.
    g_timer.startMs += g_timer.intervalMs;
  } else {
    g_timer.intervalMs = 0;
  }
  return RunPublicToItsEnd(machine, *index);
}
