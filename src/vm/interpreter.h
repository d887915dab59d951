// The instruction loop, and the addresses of its handlers, which programs are made of.
#pragma once

#include <cstddef>

#include "vm/opcodes.h"

class Run;

// Runs from `run.registers` until an instruction stops the run.
void Interpret(Run& run);

// Indexed by opcode.
const void* const* HandlerTable();
const void* HandlerOf(Opcode opcode);
// Stops the run with an invalid memory access.
const void* EndOfCodeHandler();
// Of the sequence at this index of `kFusedSequences`.
const void* FusedHandlerOf(size_t sequence);
