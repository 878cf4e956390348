// The native entry point. Its own object file, so that only applications that call qiv_main
// need to define the application functions it uses.
#include "qiv/launch.hpp"
#include "qiv_process/ffi_guard.hpp"

extern "C" void qiv_main(void) {
  qiv_process::guard([] {
    auto options = qiv::application_options();
    if (!options.version_mark) options.version_mark = qiv::application_package_version();
    qiv::launch(std::move(options), qiv::application_root());
  });
}
