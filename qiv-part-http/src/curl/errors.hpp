#pragma once
// libcurl result codes as exchange errors.

#include <curl/curl.h>

#include <string_view>

#include "qiv_part_http/error.hpp"

namespace qiv_part_http::curl {

// `detail` is the error buffer's text (curl_easy_strerror when empty).
HttpError map_error(CURLcode code, std::string_view detail);

void global_init();

}  // namespace qiv_part_http::curl
