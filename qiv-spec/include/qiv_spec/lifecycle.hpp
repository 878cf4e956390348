/*
 * Gives application stages from launch to exit one-byte values, with a text name and stream
 * output.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace qiv_spec {

// Application lifecycle phases, numbered 0 to 8.
enum class Lifecycle : std::uint8_t {
  // Values come from position alone, so inserting or reordering a phase renumbers those after it.
  WillLaunch, DidLaunch, DidBecomeActive, WillResignActive, WillEnterForeground, DidEnterBackground,
  DidReceiveMemoryWarning, WillTerminate, DidExit,
};

// Kept by hand as the last value plus one: DidExit is 8, so 9.
inline constexpr std::size_t kLifecycleCount = 9;

std::string_view lifecycle_name(Lifecycle phase);
std::ostream& operator<<(std::ostream& out, Lifecycle phase);

}  // namespace qiv_spec
