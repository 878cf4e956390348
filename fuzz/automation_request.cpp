// fuzz-deps: qiv_script_protocol
// Request lines on arbitrary bytes: an error text or a request, never a crash or a read past
// the line; a decoded request written back decodes to the same request; every reply the
// server would write for it is one line of JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qiv_script_protocol/reply.hpp"
#include "qiv_script_protocol/request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  auto request = qiv_script_protocol::decode_request(line);
  if (!request) {
    const std::string& error = request.error();
    if (error.rfind("bad request: ", 0) != 0) std::abort();
    const std::string reply = qiv_script_protocol::encode_reply(qiv_script_protocol::Reply::fail(error, false));
    if (reply.empty() || reply.front() != '{' || reply.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  auto again = qiv_script_protocol::decode_request(qiv_script_protocol::encode_request(*request));
  if (!again || !(*again == *request)) std::abort();
  (void)request->step.element_references();
  (void)request->step.evidence_class();
  return 0;
}
