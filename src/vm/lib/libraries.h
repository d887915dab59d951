// The native libraries that come with the machine. Their state is shared by all scripts and not
// locked: call these functions, and run the scripts, on one thread at a time.
//
// An attach function returns the result of `vm_Register`, which is `VM_RESULT_NOT_FOUND` for as
// long as the script still needs a native of another list. A detach function returns 0 and accepts
// a machine whose image is already freed.
#pragma once

struct ScriptMachine;

// Argument lists, characters, random numbers and properties. Detaching any script empties the
// property store of all.
int vm_CoreAttach(ScriptMachine* machine);
int vm_CoreDetach(ScriptMachine* machine);

int vm_FloatAttach(ScriptMachine* machine);
int vm_FloatDetach(ScriptMachine* machine);

int vm_StringAttach(ScriptMachine* machine);
int vm_StringDetach(ScriptMachine* machine);

// Files below the folder that the environment variable AMXFILE names. Detaching flushes every open
// file and closes none.
int vm_FileAttach(ScriptMachine* machine);
int vm_FileDetach(ScriptMachine* machine);

// The last three libraries call a script's public from an idle function. For a script that has the
// public, attaching stores the function as the machine's user data under `VM_IDLE_TAG`; it first
// calls the one that it replaced there. The server calls no idle function.
using ScriptIdleFunction = int (*)(ScriptMachine* machine);

// Date, time, and one timer that runs `@timer`.
int vm_TimeAttach(ScriptMachine* machine);
int vm_TimeDetach(ScriptMachine* machine);
int vm_TimeIdle(ScriptMachine* machine);

// Terminal output and keys, which run `@keypressed`. The server does not attach it: its `print` and
// `printf` would shadow the game's.
int vm_ConsoleAttach(ScriptMachine* machine);
int vm_ConsoleDetach(ScriptMachine* machine);
int vm_ConsoleIdle(ScriptMachine* machine);

// UDP datagrams, which run `@receivestring` or `@receivepacket`. The server does not attach it.
int vm_DGramAttach(ScriptMachine* machine);
int vm_DGramDetach(ScriptMachine* machine);
int vm_DGramIdle(ScriptMachine* machine);
