#pragma once
// Thin module functions over TreeOps, one tree access each. Fatal without an installed tree.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_core/rnode.hpp"
#include "qiv_spec/cap.hpp"
#include "qiv_spec/platform_records.hpp"
#include "qiv_spec/support.hpp"

namespace qiv_core {

std::optional<RNode> focused_node();
std::optional<std::string> id_of(RNode node);
// The accessibility label, else the text the node shows.
std::optional<std::string> label_of(RNode node);
void announce(std::string_view text);
void announce_urgent(std::string_view text);
void open_url(std::string_view url);
// The application that opens web links by default.
std::optional<qiv_spec::Application> default_browser();
qiv_spec::Support capability(qiv_spec::Cap cap);
qiv_spec::Support share_support();
void present_share(const qiv_spec::ShareRequest& request, std::optional<RNode> anchor);
std::vector<qiv_spec::Application> application_handlers(std::string_view url_or_type);

}  // namespace qiv_core
