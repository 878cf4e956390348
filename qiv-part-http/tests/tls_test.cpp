// Server trust on libcurl against a self-signed certificate made by the test.
#include <gtest/gtest.h>

#include "qiv_part_http/qiv_part_http.hpp"
#include "tls_server.hpp"

namespace qiv_part_http::test {
namespace {

// Each call makes a new session, so clients built in one test do not share it.
ClientBuilder builder() { return Client::builder().session(Session::make()); }

// With no trust callback the verifier's verdict stands; 60 is libcurl's code for a failed peer
// verification. The client breaks off the handshake, so the server counts nothing.
TEST(Tls, AnUntrustedCertificateFailsWithTheVerifierText) {
  TlsServer server;
  auto r = builder().build().fetch(Request::get(server.url()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::TlsFailure);
  EXPECT_EQ(r.error().text(), "TLS failure: SSL certificate problem: self-signed certificate (60)");
  EXPECT_EQ(server.served(), 0);
}

TEST(Tls, TheTrustQuestionCarriesTheChainAndItsAnswerDecides) {
  TlsServer server;
  struct Case {
    TrustDecision decision;
    std::string outcome;
  };
  // One server handles all three decisions, but each case builds a new client, so an earlier
  // answer cannot carry over.
  for (const Case& c : {Case{TrustDecision::Accept, "200 ok"}, Case{TrustDecision::Reject, "request cancelled"},
                        Case{TrustDecision::DefaultHandling, "TLS failure: SSL certificate problem: self-signed certificate (60)"}}) {
    // Declared before the client because the callback stores into it by reference.
    std::vector<TrustQuestion> asked;
    auto client = builder()
                      .on_trust([&](const TrustQuestion& q, TrustReply reply) {
                        asked.push_back(q);
                        if (c.decision == TrustDecision::Accept) reply.accept();
                        if (c.decision == TrustDecision::Reject) reply.reject();
                        if (c.decision == TrustDecision::DefaultHandling) reply.default_handling();
                      })
                      .build();
    auto r = client.fetch(Request::get(server.url()));
    // Folds success and failure into one comparable string: status 200 with body "ok" becomes "200
    // ok".
    EXPECT_EQ(r ? std::to_string(r->status) + " " + r->text() : r.error().text(), c.outcome);
    // Exactly one question per fetch; the assertion also guards the indexing below.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].host, "127.0.0.1");
    // The question carries the bare verifier text, without the prefix and code that the final
    // error adds.
    EXPECT_EQ(asked[0].error, "self-signed certificate");
    ASSERT_EQ(asked[0].chain.size(), 1u);
    EXPECT_EQ(asked[0].chain[0], server.der());
  }
}

TEST(Tls, PinsMustMatchEvenForAnAcceptedServer) {
  TlsServer server;
  auto accepting = [](ClientBuilder b) {
    return b.on_trust([](const TrustQuestion&, TrustReply reply) { reply.accept(); }).build();
  };
  // The trust callback accepts in both halves of this test, so the pin alone decides the outcome.
  auto matching = accepting(builder().pin("127.0.0.1", server.pin()));
  auto ok = matching.fetch(Request::get(server.url()));
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->text(), "ok");
  // A SHA-256 digest is 32 bytes, which Base64 writes as 43 characters and one "=", so this pin is
  // well formed but does not match.
  auto wrong = accepting(builder().pin("127.0.0.1", "sha256/" + std::string(43, 'A') + "="));
  auto r = wrong.fetch(Request::get(server.url()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "TLS failure: SSL: public key does not match pinned public key (90)");
}

TEST(Tls, AClientIdentityFromPkcs12IsPresented) {
  TlsServer server(true);
  Credential client_cert("qiv client");
  auto accepting = [](ClientBuilder b) {
    return b.on_trust([](const TrustQuestion&, TrustReply reply) { reply.accept(); }).build();
  };
  auto without = accepting(builder()).fetch(Request::get(server.url()));
  // Refused by the server (under TLS 1.3 the refusal comes after the client's handshake).
  ASSERT_FALSE(without);
  // The same password encrypts the bundle and opens it again.
  auto with = accepting(builder().identity({client_cert.pkcs12("secret"), "secret"})).fetch(Request::get(server.url()));
  ASSERT_TRUE(with) << with.error().text();
  EXPECT_EQ(with->text(), "ok");
  // The name passed to Credential comes back from the server's view of the peer, which shows that
  // this certificate was sent.
  EXPECT_EQ(server.client_name(), "qiv client");
  auto wrong_password = accepting(builder().identity({client_cert.pkcs12("secret"), "nope"})).fetch(Request::get(server.url()));
  ASSERT_FALSE(wrong_password);
  // A bundle that cannot be opened is reported as a TLS failure; its text is not fixed here.
  EXPECT_EQ(wrong_password.error().kind(), ErrorKind::TlsFailure);
}

}  // namespace
}  // namespace qiv_part_http::test
