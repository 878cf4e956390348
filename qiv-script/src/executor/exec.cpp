// The executor proper: if_present, the step, its evidence and the animation flag.
#include "qiv_core/ambient/ambient.hpp"
#include "qiv_script/id_catalog.hpp"
#include "steps.hpp"

namespace qiv_script {
namespace {

// tap, select and context_menu with if_present: an absent element is a success that did
// nothing (after the settled check these steps make first).
std::optional<Reply> absent_if_present(const Step& step) {
  std::optional<std::string> id;
  if (const auto* s = step.get<Step::Tap>(); s && s->if_present) id = s->id;
  if (const auto* s = step.get<Step::Select>(); s && s->if_present) id = s->id;
  if (const auto* s = step.get<Step::ContextMenu>(); s && s->if_present) id = s->id;
  if (!id) return std::nullopt;
  if (auto busy = unsettled()) return busy;
  if (find(*id)) return std::nullopt;
  return Reply::success();
}

}  // namespace

Reply exec(const Step& step, std::uint64_t sequence) {
  steps::Ctx ctx{sequence};
  Reply reply;
  bool skipped = false;
  if (auto early = absent_if_present(step)) {
    reply = std::move(*early);
    skipped = reply.ok;
  } else {
    reply = std::visit([&](const auto& s) { return steps::run(s, ctx); }, step.kind);
  }
  if (reply.ok && !skipped) {
    auto cls = step.evidence_class();
    auto refs = step.element_references();
    if (cls && !refs.empty()) {
      if (const auto& catalog = id_catalog())
        if (auto d = catalog->resolve(refs.front())) reply.id_evidence.push_back({d->family, *cls});
    }
  }
  reply.fast_animations = qiv_core::testing::fast_animations();
  return reply;
}

}  // namespace qiv_script
