/*
 * Hands the arguments after the program name to cli::tiles with standard streams.
 */
#include <iostream>

#include "cli.hpp"

int main(int argc, char** argv) {
  return qiv_piece_map_canvas::cli::tiles({argv + 1, argv + argc}, std::cin, std::cout, std::cerr);
}
