// For a target whose code reads and writes files relative to the working folder: the process moves
// into a fresh folder of its own, removed at exit, once the paths on the command line are absolute.
// Call it from `LLVMFuzzerInitialize`, before libFuzzer reads the command line.
#pragma once

void MoveIntoFreshFolder(int* argc, char*** argv);
