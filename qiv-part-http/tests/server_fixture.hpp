#pragma once
// The loopback test server and a client on the libcurl transport, on a session of its own.

#include <gtest/gtest.h>

#include "qiv_part_http/qiv_part_http.hpp"
#include "qiv_part_http/testing/server.hpp"

namespace qiv_part_http::test {

using namespace std::chrono_literals;

struct ServerFixture {
  std::unique_ptr<testing::Server> server = testing::Server::start();
  Session session = Session::make();

  ClientBuilder builder() const { return Client::builder().session(session); }
  Client client() const { return builder().build(); }
  std::string url(std::string_view path) const { return server->url(path); }
};

}  // namespace qiv_part_http::test
