// For a target that changes the working folder, as a running game does: the inputs, corpora and
// artifact paths on the command line must not change their meaning with it. Call it from
// `LLVMFuzzerInitialize`, before libFuzzer reads the command line.
#pragma once

// Replaces every relative path among the arguments, and in the flags that name files, by an
// absolute one. The new texts last until the process ends.
void MakePathsAbsolute(int* argc, char*** argv);
