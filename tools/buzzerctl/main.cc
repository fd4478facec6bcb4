#include <iostream>
#include <string>
#include <vector>

#include "tools/buzzerctl/buzzerCtl.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return quorvi::buzzerctl::runBuzzerCtl(args, std::cout, std::cerr);
}
