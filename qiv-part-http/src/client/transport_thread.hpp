#pragma once
// Transport threads mark themselves, so a blocking call there fails at once instead of waiting
// for the thread it blocks.

namespace qiv_part_http::detail {

void mark_transport_thread() noexcept;
bool on_transport_thread() noexcept;

}  // namespace qiv_part_http::detail
