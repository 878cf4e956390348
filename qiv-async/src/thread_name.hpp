#pragma once

#include <pthread.h>

namespace qiv_async::detail {

// Names the calling thread (visible in debuggers and /proc); at most 15 characters.
inline void name_this_thread(const char* name) noexcept { pthread_setname_np(pthread_self(), name); }

}  // namespace qiv_async::detail
