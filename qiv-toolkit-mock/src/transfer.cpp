// Drag and drop on the mock, by the rules of a desktop toolkit: a press moved 4 points starts
// a drag whose offer encodes (recorded with its native form), a hovering drag asks the view's
// target, and a drop delivers the encoded offer of this application or builds one from the
// accepted types of another's data within the limits; no drop otherwise.
#include <algorithm>
#include <cmath>

#include "qiv_process/ffi_guard.hpp"
#include "qiv_toolkit_mock/mock.hpp"

namespace qiv_toolkit_mock {

namespace t = qiv_spec::transfer;

namespace {

constexpr double kDragStart = 4;

t::Location location_of(const MockDropData& data, qiv_geometry::Point at, bool from_app) {
  return t::Location{data.types(), {t::Operation::Copy}, at, from_app};
}

}  // namespace

MockDropData MockDropData::of(const MockDrag& drag) {
  MockDropData out;
  out.internal = drag.encoded;
  if (drag.native.text) out.foreign.push_back({"text/plain;charset=utf-8", {drag.native.text->begin(), drag.native.text->end()}});
  for (const auto& r : drag.native.data) out.foreign.push_back({r.type, r.data});
  return out;
}

std::vector<std::string> MockDropData::types() const {
  std::vector<std::string> out;
  auto add = [&](std::string type) {
    if (std::find(out.begin(), out.end(), type) == out.end()) out.push_back(std::move(type));
  };
  if (internal) add(std::string(t::kInternalType));
  for (const auto& f : foreign) add(t::offer_type(f.type));
  return out;
}

std::optional<MockDrag> Mock::start_drag(qiv_spec::NodeId node, qiv_geometry::Point from, qiv_geometry::Point to) {
  MockView* v = view(node);
  if (!v || !v->drag_source) return std::nullopt;
  if (std::hypot(to.x - from.x, to.y - from.y) < kDragStart) return std::nullopt;
  auto offer = qiv_process::guard(std::optional<t::Offer>{}, [&] { return v->drag_source(from); });
  if (!offer) return std::nullopt;
  auto encoded = offer->encode();
  if (!encoded) return std::nullopt;  // an offer breaking a limit is not dragged
  drags_.push_back(MockDrag{node, from, std::move(*encoded), t::native_item(*offer)});
  record({"start_drag", node, qiv_spec::NodeId::none(), drags_.back().native.file_uris.size(), {}});
  return drags_.back();
}

t::Operation Mock::drag_over(qiv_spec::NodeId node, const MockDropData& data, qiv_geometry::Point at, bool from_app) {
  MockView* v = view(node);
  if (!v || !v->drop_target) return t::Operation::None;
  return v->drop_target->proposal(location_of(data, at, from_app));
}

void Mock::drag_exit(qiv_spec::NodeId node) {
  if (MockView* v = view(node); v && v->drop_target) v->drop_target->leave();
}

bool Mock::drop(qiv_spec::NodeId node, const MockDropData& data, qiv_geometry::Point at, bool from_app) {
  auto it = by_node_.find(node.raw());
  std::shared_ptr<MockView> v = it == by_node_.end() ? nullptr : it->second.lock();
  if (!v || v->released || !v->drop_target) return false;
  const t::Location location = location_of(data, at, from_app);
  auto no_drop = [&] {
    v->drop_target->leave();
    record({"drop", node, qiv_spec::NodeId::none(), 0, "none"});
    return false;
  };
  if (v->drop_target->proposal(location) != t::Operation::Copy) return no_drop();
  std::optional<t::Offer> offer;
  if (data.internal) {
    if (data.internal->size() > t::kMaxBytes) return no_drop();
    offer = t::Offer::decode(*data.internal);
  } else {
    t::DropBudget budget;
    std::vector<t::ForeignData> read;
    for (const auto& accepted : v->drop_target->accepted)
      for (const auto& f : data.foreign)
        if (t::offer_type(f.type) == accepted) {
          if (!budget.take_bytes(f.data.size())) return no_drop();
          read.push_back({accepted, f.data});
          break;
        }
    offer = t::foreign_offer(read, budget);
  }
  if (!offer) return no_drop();
  // The handler may set a new target on the view: the one delivering is held apart meanwhile.
  t::Target target = std::move(*v->drop_target);
  v->drop_target.reset();
  const bool taken = target.deliver(location, std::move(*offer));
  if (!v->drop_target) v->drop_target = std::move(target);
  record({"drop", node, qiv_spec::NodeId::none(), 0, taken ? "taken" : "refused"});
  return taken;
}

}  // namespace qiv_toolkit_mock
