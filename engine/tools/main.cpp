// plankora-engine: the engine's JSON boundary on the command line.
#include <iostream>
#include <iterator>
#include <string>

#include "wasm/boundary.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: plankora-engine <function> < args.json\n";
    return 2;
  }
  std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::cout << plankora::callJson(argv[1], in) << "\n";
  return 0;
}
