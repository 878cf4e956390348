#pragma once
// The host of in-process test cases: an application's test build roots its interface in it,
// and while a case runs (qiv_core::conformance) the case's page replaces the content.
//
//   qiv::launch(options, [] { return qiv::test_host([] { return AnyPiece(App{}); }); });

#include <functional>

#include "qiv_core/build/any_piece.hpp"

namespace qiv {

class TestHost {
 public:
  explicit TestHost(std::function<qiv_core::AnyPiece()> content) : content_(std::move(content)) {}
  qiv_core::RNode build(qiv_core::BuildCx& cx) &&;

 private:
  std::function<qiv_core::AnyPiece()> content_;
};

inline TestHost test_host(std::function<qiv_core::AnyPiece()> content) { return TestHost(std::move(content)); }

// Plays a YAML script against the running application (qiv_script::record::play).
std::optional<std::string> play_script(std::string_view yaml);

}  // namespace qiv
