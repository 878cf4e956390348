// qiv-fluent: check, format and list the keys of Fluent catalogs.
#include <iostream>
#include <string>
#include <vector>

#include "fluent_cli.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return qiv_localization::cli::run(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "qiv-fluent: " << e.what() << "\n";
    return 1;
  }
}
