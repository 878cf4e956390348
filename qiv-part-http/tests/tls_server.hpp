/*
 * Generates an EC key and a certificate in memory, listens on a loopback port and answers clients
 * one after another on a background thread. The constructor prepares the TLS context and the
 * listening socket before it starts that thread, and the destructor wakes and joins it before
 * releasing either. Tests read what happened through an atomic counter and a name guarded by a
 * mutex. Credential builds a separate identity that a client can present as PKCS#12.
 */
#pragma once
// A loopback HTTPS server with a self-signed certificate made when it starts: every connection
// gets "ok" (or whatever the handshake allows).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "qiv_part_http/headers.hpp"
#include "qiv_process/base64.hpp"
#include "qiv_process/sha256.hpp"

namespace qiv_part_http::test {

// A self-signed certificate and its key.
struct Credential {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  explicit Credential(const char* common_name) {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 2);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // Issuer equal to subject makes the certificate self-issued; the signature comes last because
    // it covers the fields set above.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
  }
  ~Credential() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  Bytes pkcs12(const char* password) const {
    // The five zeros select the library's default algorithms, iteration counts and key type.
    PKCS12* p12 = PKCS12_create(password, "qiv", key, cert, nullptr, 0, 0, 0, 0, 0);
    unsigned char* out = nullptr;
    // Given a null pointer, OpenSSL allocates the buffer itself, hence OPENSSL_free after the
    // copy.
    const int n = i2d_PKCS12(p12, &out);
    Bytes der(out, out + n);
    OPENSSL_free(out);
    PKCS12_free(p12);
    return der;
  }
};

class TlsServer {
public:
  // With `ask_for_client`, a handshake without a client certificate fails.
  explicit TlsServer(bool ask_for_client = false) {
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("qiv test"), -1, -1, 0);
    X509_set_issuer_name(cert_, name);
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, cert_, cert_, nullptr, nullptr, 0);
    // url() names the server by address, and an address is matched against an IP entry here.
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")) {
      // X509_add_ext stores a copy, so the extension is still freed here.
      X509_add_ext(cert_, san, -1);
      X509_EXTENSION_free(san);
    }
    X509_sign(cert_, key_, EVP_sha256());
    ctx_ = SSL_CTX_new(TLS_server_method());
    // The context takes its own references to certificate and key, so the destructor releases all
    // three.
    SSL_CTX_use_certificate(ctx_, cert_);
    SSL_CTX_use_PrivateKey(ctx_, key_);
    // The callback accepts whatever certificate arrives, self-signed included; the flags alone
    // refuse a client that sends none.
    if (ask_for_client)
      SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, [](int, X509_STORE_CTX*) { return 1; });

    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one and getsockname reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because serve() uses the context and the socket; earlier connections wait in
    // the listen backlog.
    thread_ = std::thread([this] { serve(); });
  }
  ~TlsServer() {
    ::shutdown(fd_, SHUT_RDWR);
    // The shutdown makes the blocked accept4 fail, which ends serve(). Joining before the close
    // and the frees keeps the thread from using a released descriptor or context.
    thread_.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }

  std::string url(const std::string& path = "/") const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  Bytes der() const {
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert_, &out);
    Bytes der(out, out + n);
    OPENSSL_free(out);
    return der;
  }
  // "sha256/" + Base64 of the SHA-256 of the key's SubjectPublicKeyInfo.
  std::string pin() const {
    unsigned char* spki = nullptr;
    const int n = i2d_PUBKEY(key_, &spki);
    auto digest = qiv_process::sha256::digest(std::span<const std::uint8_t>(spki, static_cast<std::size_t>(n)));
    OPENSSL_free(spki);
    return "sha256/" + qiv_process::base64::encode(digest);
  }
  int served() const { return served_.load(); }
  std::string client_name() const {
    std::lock_guard lock(mutex_);
    return client_name_;
  }

private:
  void serve() {
    // SSL_write to a client that gave up (a refused pin) must not end the test binary.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, client);
      // A failed handshake skips both the answer and the count, so served() stays at 0 when a
      // client rejects the certificate.
      if (SSL_accept(ssl) == 1) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const int n = SSL_read(ssl, buffer, sizeof buffer);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        if (X509* peer = SSL_get1_peer_certificate(ssl)) {
          // Zeroed, so a certificate without a common name gives an empty string.
          char cn[256] = {};
          X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof cn);
          std::lock_guard lock(mutex_);
          client_name_ = cn;
          X509_free(peer);
        }
        ++served_;
        SSL_shutdown(ssl);
      }
      // SSL_set_fd leaves the descriptor with the caller, so it is closed separately.
      SSL_free(ssl);
      ::close(client);
    }
  }

  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<int> served_{0};
  mutable std::mutex mutex_;
  std::string client_name_;
};

}  // namespace qiv_part_http::test
