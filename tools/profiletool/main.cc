/*
 * Runs the profile tool on the process's arguments and standard streams.
 */
#include <iostream>

#include "tools/profiletool/profileTool.h"

int main(int argc, char** argv) { return RunProfileTool(argc, argv, std::cout, std::cerr); }
