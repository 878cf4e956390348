// qiv-launch-smoke: one label launched through qiv::launch on GTK, to check the whole start-up
// and shutdown path by hand (QIV_SNAPSHOT=<file.png> saves the window and quits).
#include "qiv/launch.hpp"
#include "qiv_spec/patches.hpp"

int main() {
  qiv_spec::WindowOptions options;
  options.title = "qiv launch";
  options.size = {360, 120};
  qiv::launch(options, [] {
    return qiv_core::AnyPiece(qiv_core::piece_fn([](qiv_core::BuildCx& cx) {
      return cx.leaf("qiv.label", qiv_spec::Props::of(qiv_spec::props::LabelPatch{.text = "Launched through qiv::launch"}));
    }));
  });
  return 0;
}
