// The piece gallery in a GTK window, started like any application through qiv::launch.
// QIV_GALLERY_SNAPSHOT=<file.png> saves the window's content once it is shown and quits.

#include <cstdlib>

#include "gallery.hpp"
#include "qiv/launch.hpp"
#include "qiv/localization.hpp"
#include "qiv/test_host.hpp"
#include "qiv_process/env.hpp"

int main() {
  // The launch's own snapshot step does the work; the gallery waits a little longer than its
  // default so that images and the first animations have settled.
  if (auto path = qiv_process::env("QIV_GALLERY_SNAPSHOT")) {
    setenv("QIV_SNAPSHOT", path->c_str(), 1);
    setenv("QIV_SNAPSHOT_DELAY_MS", "1500", 0);
  }
  qiv_spec::WindowOptions options;
  options.title = "Piece gallery";
  options.size = {900, 1240};
  options.localization = qiv::localized(qiv_gallery::catalog());
  // Rooted in the test host, so the in-process cases can show their pages (run_tests).
  qiv::launch(options, [] { return qiv_core::AnyPiece(qiv::test_host([] { return qiv_gallery::gallery(); })); });
  return 0;
}
