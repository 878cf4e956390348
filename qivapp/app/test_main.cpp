// Qiv Travel's test build: the planner inside the test host, so that in-process cases
// (cases/cases.cpp) can show their pages; otherwise the same application.
#include "qiv/launch.hpp"
#include "qiv/test_host.hpp"
#include "qivapp/app.hpp"

int main() {
  qiv::launch(qivapp::res::window_options(), [] { return qiv::test_host([] { return qivapp::root(); }); });
  return 0;
}
