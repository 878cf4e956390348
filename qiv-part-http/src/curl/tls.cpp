/*
 * Records why a peer's certificate chain failed verification and turns a certificate's key into a
 * pin that libcurl can compare. install_verify_recorder puts verify in place of OpenSSL's default
 * step, and verify runs the standard check and fills the record on failure. The leaf recorded
 * there can then go to key_pin.
 */
#include "tls.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "qiv_process/base64.hpp"
#include "qiv_process/sha256.hpp"

namespace qiv_part_http::curl {

namespace {

Bytes der_of(X509* cert) {
  unsigned char* out = nullptr;
  // OpenSSL allocates the buffer because out starts as null, so it must be freed here.
  const int n = i2d_X509(cert, &out);
  if (n <= 0 || !out) return {};
  Bytes der(out, out + n);
  OPENSSL_free(out);
  return der;
}

// OpenSSL's verdict is returned unchanged. A failure replaces the chain of an earlier one.
int verify(X509_STORE_CTX* ctx, void* arg) {
  auto* record = static_cast<VerifyRecord*>(arg);
  const int ok = X509_verify_cert(ctx);
  if (ok != 1 && record) {
    record->failed = true;
    record->error = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
    record->chain.clear();
    if (X509* leaf = X509_STORE_CTX_get0_cert(ctx)) record->chain.push_back(der_of(leaf));
    if (STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(ctx)) {
      for (int i = 0; i < sk_X509_num(sent); ++i) {
        X509* cert = sk_X509_value(sent, i);
        // The peer's list normally includes the leaf, which is already first.
        if (cert == X509_STORE_CTX_get0_cert(ctx)) continue;
        record->chain.push_back(der_of(cert));
      }
    }
  }
  return ok;
}

}  // namespace

int install_verify_recorder(void* ssl_ctx, VerifyRecord* record) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), verify, record);
  return 0;
}

std::string key_pin(const Bytes& der) {
  // d2i_X509 advances the pointer it is given, hence the copy.
  const unsigned char* p = der.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!cert) return {};
  unsigned char* spki = nullptr;
  const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &spki);
  std::string out;
  if (n > 0 && spki) {
    out = "sha256//" + qiv_process::base64::encode(qiv_process::sha256::digest(std::span<const std::uint8_t>(spki, static_cast<std::size_t>(n))));
    OPENSSL_free(spki);
  }
  X509_free(cert);
  return out;
}

std::string curl_pin(const std::string& pin) {
  if (pin.starts_with("sha256//")) return pin;
  // The prefix is 7 characters long, so "sha256/AbC=" becomes "sha256//AbC=".
  if (pin.starts_with("sha256/")) return "sha256//" + pin.substr(7);
  return pin;
}

}  // namespace qiv_part_http::curl
