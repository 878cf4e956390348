#pragma once
// The qiv-http command: one request through Client, its answer on standard output.

#include <iosfwd>
#include <string>
#include <vector>

namespace qiv_part_http::cli {

// Exit codes: 0 for any response, 1 for an exchange error, 2 for a usage error, 3 under --fail
// when the status is 400 or more.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in);

}  // namespace qiv_part_http::cli
