// Qiv Travel's native entry point: the window options and the root piece, on GTK.
#include "qiv/launch.hpp"
#include "qivapp/app.hpp"

namespace qiv {
qiv_spec::WindowOptions application_options() { return qivapp::res::window_options(); }
RootFn application_root() { return [] { return qivapp::root(); }; }
std::string application_package_version() { return "0.2.0"; }
}  // namespace qiv

int main() {
  qiv_main();
  return 0;
}
