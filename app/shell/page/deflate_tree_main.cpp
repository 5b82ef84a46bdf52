// morvek-deflate-tree FROM TO: the build step that deflates the built page before it is
// embedded into the program (see deflated_files.hpp).
#include <iostream>

#include "shell/page/deflated_files.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: morvek-deflate-tree FROM TO\n";
    return 2;
  }
  if (auto deflated = morvek::app::deflateTree(argv[1], argv[2]); !deflated) {
    std::cerr << "morvek-deflate-tree: " << deflated.error().message() << "\n";
    return 1;
  }
  return 0;
}
