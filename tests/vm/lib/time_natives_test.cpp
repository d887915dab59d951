/*
 * Drives the time natives and the timer of their library against a fake system whose wall clock,
 * processor time and keys the tests set by hand. The first tests call natives one at a time and
 * check dates, recorded clock settings and tick counts. The timer tests load a script that arms a
 * timer and counts its firings, move the processor time forward and call the idle function
 * themselves, since the timer fires from there. They also cover how that idle function links to
 * others attached to the same machine.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/script/loaded_script.h"
#include "tests/vm/lib/fake_system.h"
#include "vm/lib/libraries.h"

namespace {

using testing::ElementsAre;

constexpr cell kFarAway = 1 << 24;
constexpr time_t kFirstOfFebruary = 1706790896;  // 2024-02-01 12:34:56 UTC
constexpr time_t kDay = 24 * 60 * 60;
// 64 bits wide, because processor times in microseconds soon exceed 32 bits.
constexpr int64_t kUsPerMs = 1000;

int AttachTime(ScriptMachine* machine) { return vm_TimeAttach(machine); }

// Fixes the time zone before a native asks for local time, so that the expected hours do not
// depend on the host.
class TimeNatives : public testing::Test {
 protected:
  TimeNatives() {
    setenv("TZ", "UTC0", 1);
    tzset();
    system.now = kFirstOfFebruary;
  }

  FakeSystem system;
};

TEST_F(TimeNatives, GiveTheLocalDateAndTime) {
  NativeOutcome call = CallNative(AttachTime, "gettime", ByRef(), ByRef(), ByRef());
  EXPECT_EQ(call, Returned(static_cast<cell>(kFirstOfFebruary)));
  EXPECT_THAT((std::vector{call.Cell(0), call.Cell(1), call.Cell(2)}), ElementsAre(12, 34, 56));

  call = CallNative(AttachTime, "getdate", ByRef(), ByRef(), ByRef());
  // The result is the day of the year counted from 1: 31 days of January and 1.
  EXPECT_EQ(call, Returned(32));
  EXPECT_THAT((std::vector{call.Cell(0), call.Cell(1), call.Cell(2)}), ElementsAre(2024, 2, 1));

  // A reference that the script does not have is skipped.
  call = CallNative(AttachTime, "getdate", kFarAway, ByRef(), -4);
  EXPECT_EQ(call, Returned(32));
  // The month still arrives, although the references on both sides of it are unusable.
  EXPECT_EQ(call.Cell(1), 2);

  // An absent argument is treated more strictly than a bad reference: it ends the run.
  EXPECT_EQ(CallNative(AttachTime, "gettime", ByRef(), ByRef()),
            Aborted(VM_RESULT_PARAMETER_ERROR));
  EXPECT_EQ(CallNative(AttachTime, "getdate"), Aborted(VM_RESULT_PARAMETER_ERROR));
}

// settime leaves out negative parts, so 0, 0, 0 is midnight, whereas setdate leaves out zeros.
// Each call starts from the same fake time: 56 to 30 seconds is -26, day 1 to 15 is 14 days, and
// 12:34:56 is 45296 seconds. February 2024 to March 2025 is 366 + 28 days, since it crosses a leap
// day.
TEST_F(TimeNatives, SetOnlyThePartsThatAreGiven) {
  EXPECT_EQ(CallNative(AttachTime, "settime", -1, -1, 30), Returned(0));
  EXPECT_EQ(CallNative(AttachTime, "setdate", 0, 0, 15), Returned(0));
  EXPECT_EQ(CallNative(AttachTime, "setdate", 2025, 3, 0), Returned(0));
  EXPECT_EQ(CallNative(AttachTime, "settime", 0, 0, 0), Returned(0));
  EXPECT_THAT(system.setTimes,
              ElementsAre(kFirstOfFebruary - 26, kFirstOfFebruary + 14 * kDay,
                          kFirstOfFebruary + (366 + 28) * kDay, kFirstOfFebruary - 45296));
}

TEST_F(TimeNatives, CountProcessorTimeInMilliseconds) {
  // 5,000,000 ms of processor time read as 5,000,500, so the native adds 500.
  system.processorTimeUs = 5'000'000 * kUsPerMs;
  NativeOutcome call = CallNative(AttachTime, "tickcount", ByRef());
  EXPECT_EQ(call, Returned(5'000'500));
  EXPECT_EQ(call.Cell(0), 1'000'000);

  // With the 500 added this is 2^31 + 100 ms. The top bit is dropped, so the count starts again at
  // 0 instead of turning negative.
  system.processorTimeUs = ((int64_t{1} << 31) + 100 - 500) * kUsPerMs;
  EXPECT_EQ(CallNative(AttachTime, "tickcount", kFarAway), Returned(100));
  EXPECT_EQ(CallNative(AttachTime, "tickcount"), Aborted(VM_RESULT_PARAMETER_ERROR));
}

class Timer : public TimeNatives {
 protected:
  Timer() {
    builder.Public("Arm").Call("settimer", Param(0), Param(1)).Return();
    // A run that sleeps is resumed to its end.
    builder.Public("@timer").Sleep(1).Increment(Global("fired")).Return(7);
  }

  // Runs the idle function `ms` milliseconds of processor time from the start.
  int IdleAt(LoadedScript& script, int64_t ms) {
    // The time is absolute, not a step from the previous call.
    system.processorTimeUs = ms * kUsPerMs;
    return vm_TimeIdle(script.Machine());
  }

  // Tests may add publics to it, but only before they load a script from it.
  ScriptBuilder builder;
};

TEST_F(Timer, RunsTheTimerPublicAtEachInterval) {
  LoadedScript script(builder, AttachTime);
  EXPECT_EQ(script.Run("Arm", 1000, 0), Returned(0));
  EXPECT_EQ(IdleAt(script, 999), VM_RESULT_NONE);
  EXPECT_EQ(script.Cell("fired"), 0);
  EXPECT_EQ(IdleAt(script, 1000), VM_RESULT_NONE);
  EXPECT_EQ(IdleAt(script, 1999), VM_RESULT_NONE);
  EXPECT_EQ(script.Cell("fired"), 1);
  IdleAt(script, 2000);
  EXPECT_EQ(script.Cell("fired"), 2);

  // Armed at 2000, so it is due at 3000.
  script.Run("Arm", 1000, 1);
  IdleAt(script, 3000);
  IdleAt(script, 4000);
  EXPECT_EQ(script.Cell("fired"), 3) << "a one-shot timer runs once";
}

TEST_F(Timer, RunsOnlyInAMachineThatHasTheTimerPublic) {
  LoadedScript timed(builder, AttachTime);
  LoadedScript plain(ScriptBuilder().Public("Other"), AttachTime);
  timed.Run("Arm", 10, 0);
  // The timer is already due here. Asking the machine without the public must not use it up, and
  // the late call on the other machine then fires once, not once per missed interval of 10.
  EXPECT_EQ(IdleAt(plain, 50), VM_RESULT_NONE);
  IdleAt(timed, 50);
  EXPECT_EQ(timed.Cell("fired"), 1);
}

// Global, because an idle function is a plain pointer that gets nothing but the machine.
int g_previousCalls = 0;
int CountCall(ScriptMachine*) { return ++g_previousCalls; }

TEST_F(Timer, CallsTheIdleFunctionThatItReplacedFirst) {
  // Loaded without the library, so that another idle function is in place before the first attach.
  LoadedScript script(builder);
  vm_SetUserData(script.Machine(), VM_IDLE_TAG, reinterpret_cast<void*>(CountCall));
  AttachTime(script.Machine());
  // A second attach must not make the library its own predecessor.
  AttachTime(script.Machine());
  void* idle = nullptr;
  vm_GetUserData(script.Machine(), VM_IDLE_TAG, &idle);
  EXPECT_EQ(idle, reinterpret_cast<void*>(vm_TimeIdle));

  script.Run("Arm", 10, 1);
  g_previousCalls = 0;
  IdleAt(script, 50);
  EXPECT_EQ(g_previousCalls, 1);
  EXPECT_EQ(script.Cell("fired"), 1);

  // Detaching drops the link to the earlier function, so a direct call no longer reaches it.
  vm_TimeDetach(script.Machine());
  IdleAt(script, 100);
  EXPECT_EQ(g_previousCalls, 1);
}

// The console library attaches after the time library, which then attaches once more. If each
// simply kept the function it found, the two would call each other without end; the counts of 1
// show that each does its work once.
TEST_F(Timer, EndsTheChainOfLibrariesAttachedAgainInAnotherOrder) {
  builder.Public("@keypressed").Increment(Global("keys")).Return();
  LoadedScript script(builder, AttachTime);
  vm_ConsoleAttach(script.Machine());
  AttachTime(script.Machine());
  script.Run("Arm", 10, 1);
  system.keys = "k";
  IdleAt(script, 50);
  EXPECT_EQ(script.Cell("fired"), 1);
  EXPECT_EQ(script.Cell("keys"), 1);
}

}  // namespace
