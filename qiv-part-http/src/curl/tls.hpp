#pragma once
// Certificate details for trust questions: the peer's DER chain and why it failed, recorded by
// a verify callback, and the "sha256//" pin of a certificate's key.

#include <string>
#include <vector>

#include "qiv_part_http/headers.hpp"

namespace qiv_part_http::curl {

struct VerifyRecord {
  std::vector<Bytes> chain;  // leaf first
  std::string error;         // X509_verify_cert_error_string of the failure
  bool failed = false;
};

// For CURLOPT_SSL_CTX_FUNCTION with the record as CURLOPT_SSL_CTX_DATA.
int install_verify_recorder(void* ssl_ctx, VerifyRecord* record);

// "sha256//" + Base64 of the SHA-256 of the DER certificate's SubjectPublicKeyInfo; empty when
// the certificate cannot be read.
std::string key_pin(const Bytes& der_certificate);
// A "sha256/<Base64>" pin as libcurl writes it ("sha256//<Base64>").
std::string curl_pin(const std::string& pin);

}  // namespace qiv_part_http::curl
