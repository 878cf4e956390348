// qiv-http [options] URL: one HTTP request through qiv's client.
#include <iostream>

#include "http_cli.hpp"
#include "qiv_process/panic.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return qiv_part_http::cli::run(args, std::cout, std::cerr, std::cin);
  } catch (const std::exception& e) {
    std::cerr << "qiv-http: " << e.what() << '\n';
    return 1;
  }
}
