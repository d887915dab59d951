// The whole of a program that the build runs to write one script image, such as the sample
// gamemode: it takes the image's path as its one argument.
//
//   int main(int argc, char** argv) { return WriteImageProgram(argc, argv, SampleGameMode()); }
#pragma once

#include <string_view>

// Creates the folders that the path names; 2 for a wrong command line.
int WriteImageProgram(int argc, char** argv, std::string_view image);
