#pragma once
// What the player, on any thread, needs to know of the recorder on the main thread.

namespace qiv_script::record::detail {
void set_recording(bool on);
bool recording();
}  // namespace qiv_script::record::detail
