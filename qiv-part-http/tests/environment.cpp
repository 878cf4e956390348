// Every test of this binary starts with a memory-only platform cache, so that nothing is
// written to the user's cache directory.
#include <gtest/gtest.h>

#include "curl/cache.hpp"

namespace {

class MemoryCache : public ::testing::Environment {
public:
  void SetUp() override { qiv_part_http::curl::Cache::reset_shared(std::nullopt, nullptr); }
};

const auto* registered = ::testing::AddGlobalTestEnvironment(new MemoryCache);

}  // namespace
