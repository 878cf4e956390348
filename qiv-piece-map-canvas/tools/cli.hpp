#pragma once
// The map command-line tools as functions, so tests run them without a process.
//   qiv-tiles decode FILE            (- for standard input; gzip recognised by 1F 8B)
//   qiv-tiles pmtiles FILE [Z X Y]   header and metadata, or that tile decoded
//   qiv-style eval [FILE]            one evaluation request (standard input by default)
// Failures print {"error": TEXT} and answer 1; unusable input answers 2.

#include <iosfwd>
#include <string>
#include <vector>

namespace qiv_piece_map_canvas::cli {

int tiles(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);
int style(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace qiv_piece_map_canvas::cli
