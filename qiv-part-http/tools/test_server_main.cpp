// qiv-http-test-server [--port N]: the loopback test server until SIGINT or SIGTERM. Its base
// URL is the first line it prints.
#include <csignal>
#include <iostream>
#include <pthread.h>

#include "qiv_part_http/testing/server.hpp"
#include "qiv_process/env.hpp"

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      auto n = qiv_process::parse_number<std::uint16_t>(argv[++i]);
      if (!n) {
        std::cerr << "qiv-http-test-server: --port needs a port number, not " << argv[i] << '\n';
        return 2;
      }
      port = *n;
    } else {
      std::cerr << "usage: qiv-http-test-server [--port N]\n";
      return 2;
    }
  }
  // Blocked before any thread starts, so every thread inherits the mask and sigwait gets them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::unique_ptr<qiv_part_http::testing::Server> server;
  try {
    server = qiv_part_http::testing::Server::start(port);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  std::string base = server->url("");
  base.pop_back();
  std::cout << base << std::endl;
  int signal = 0;
  sigwait(&stop, &signal);
  server.reset();
  return 0;
}
