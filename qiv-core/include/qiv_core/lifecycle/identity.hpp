#pragma once
// The backend's identity, set once at the first launch ("linux-gtk" / "gtk"; "mock" marks a
// test backend). Empty until then.

#include <string_view>

namespace qiv_core {

std::string_view backend_name() noexcept;
std::string_view toolkit_key() noexcept;
// Sets both unless they are already set; answers whether this call set them.
bool set_backend_identity(std::string_view name, std::string_view key);
bool is_test_backend() noexcept;

// The primary window's title as shown: unchanged on this platform.
std::string_view decorate_window_title(std::string_view title) noexcept;

}  // namespace qiv_core
