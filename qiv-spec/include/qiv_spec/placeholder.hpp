#pragma once
// What a backend shows for a node kind it has no renderer for: a label reading "⟨kind⟩".

#include <string>
#include <string_view>
#include <vector>

namespace qiv_spec::placeholder {

// "⟨" + kind + "⟩".
std::string label_for(std::string_view kind);

// Records the kind in the process-wide set; the first time a kind is seen it logs the warning
// (target qiv_spec::placeholder) naming the backend. Returns whether this was the first time.
bool note(std::string_view kind, std::string_view backend_name);

// The kinds noted so far, sorted. Automation asserts this is empty.
std::vector<std::string> seen();

}  // namespace qiv_spec::placeholder
