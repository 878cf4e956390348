#pragma once
// The executor's inside: one `run` per step kind (defined by family in steps_*.cpp), and the
// helpers they share.

#include <string>
#include <string_view>

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_script/executor.hpp"
#include "qiv_script/messages.hpp"
#include "qiv_script_protocol/json.hpp"

namespace qiv_script::steps {

using S = qiv_script_protocol::Step;
using qiv_core::RNode;
using qiv_core::TreeOps;
using qiv_script_protocol::JsonText;

struct Ctx {
  std::uint64_t sequence = 0;
};

// ---- replies
inline Reply ok() { return Reply::success(); }
inline Reply ok_data(JsonText data) { return Reply::success_with(std::move(data)); }
inline Reply retry(std::string message) { return Reply::fail(std::move(message), true); }
inline Reply final_fail(std::string message) { return Reply::fail(std::move(message), false); }
// {"unread": [checks]}: the backend could not read these.
Reply ok_unread(std::initializer_list<std::string_view> checks);
// "\"text\"": values in failure texts stand in double quotes.
std::string in_quotes(std::string_view text);

// ---- tree
template <class F>
decltype(auto) tree(F&& f) {
  return qiv_core::with_tree(std::forward<F>(f));
}
// Enqueues on the element's native view node and flushes.
void send(const Element& e, qiv_spec::Event event);
void send_to(RNode node, qiv_spec::Event event);
void flush();
// The node's kind ("" when gone).
std::string kind_of(RNode node);
// A secure text field: its text never appears in a reply.
bool is_secure(const Element& e);
// The text an element shows: the probe's, else what its native view shows.
std::optional<std::string> shown_text(const Element& e, const qiv_core::NodeProbe& probe);
// The element's frame origin in its window and its size (the engine's layout).
std::optional<qiv_geometry::Rect> window_frame(const Element& e);
// The window root of interest (the focused one, else the primary).
std::optional<RNode> root_of_interest();

// Installs modifiers for the lifetime of the guard.
class ModifierScope {
 public:
  explicit ModifierScope(qiv_spec::Modifiers modifiers);
  ~ModifierScope();
};

// ---- one per kind
Reply run(const S::IdCatalog&, Ctx&);
Reply run(const S::IdMounted&, Ctx&);
Reply run(const S::WaitFor&, Ctx&);
Reply run(const S::WaitIdle&, Ctx&);
Reply run(const S::MemoryUsage&, Ctx&);
Reply run(const S::MemoryWatch&, Ctx&);
Reply run(const S::ScrollTo&, Ctx&);
Reply run(const S::Tap&, Ctx&);
Reply run(const S::Key&, Ctx&);
Reply run(const S::Press&, Ctx&);
Reply run(const S::LongPress&, Ctx&);
Reply run(const S::DoubleTap&, Ctx&);
Reply run(const S::Touches&, Ctx&);
Reply run(const S::Pointer&, Ctx&);
Reply run(const S::Drop&, Ctx&);
Reply run(const S::Drag&, Ctx&);
Reply run(const S::Hover&, Ctx&);
Reply run(const S::Pan&, Ctx&);
Reply run(const S::Pinch&, Ctx&);
Reply run(const S::Rotate&, Ctx&);
Reply run(const S::Submit&, Ctx&);
Reply run(const S::Input&, Ctx&);
Reply run(const S::SetValue&, Ctx&);
Reply run(const S::Toggle&, Ctx&);
Reply run(const S::Activate&, Ctx&);
Reply run(const S::Select&, Ctx&);
Reply run(const S::Reorder&, Ctx&);
Reply run(const S::Undo&, Ctx&);
Reply run(const S::Redo&, Ctx&);
Reply run(const S::Expand&, Ctx&);
Reply run(const S::TreeMove&, Ctx&);
Reply run(const S::DeleteRow&, Ctx&);
Reply run(const S::SwipeRow&, Ctx&);
Reply run(const S::WebEval&, Ctx&);
Reply run(const S::ContextMenu&, Ctx&);
Reply run(const S::Menu&, Ctx&);
Reply run(const S::Toolbar&, Ctx&);
Reply run(const S::AssertVisible&, Ctx&);
Reply run(const S::AssertMissing&, Ctx&);
Reply run(const S::AssertHidden&, Ctx&);
Reply run(const S::AssertText&, Ctx&);
Reply run(const S::AssertValue&, Ctx&);
Reply run(const S::AssertFrame&, Ctx&);
Reply run(const S::AssertDisplayed&, Ctx&);
Reply run(const S::SamplePixel&, Ctx&);
Reply run(const S::AssertOpenedUrl&, Ctx&);
Reply run(const S::AssertAnnounced&, Ctx&);
Reply run(const S::AssertNative&, Ctx&);
Reply run(const S::AssertNoPlaceholders&, Ctx&);
Reply run(const S::CloseWindow&, Ctx&);
Reply run(const S::Screenshot&, Ctx&);
Reply run(const S::Pause&, Ctx&);
Reply run(const S::DeepLink&, Ctx&);
Reply run(const S::OpenUrl&, Ctx&);
Reply run(const S::Navigate&, Ctx&);
Reply run(const S::NavBack&, Ctx&);
Reply run(const S::AssertRoute&, Ctx&);
Reply run(const S::DialogMode&, Ctx&);
Reply run(const S::AssertNotPresented&, Ctx&);
Reply run(const S::AssertPresented&, Ctx&);
Reply run(const S::Respond&, Ctx&);
Reply run(const S::A11yAudit&, Ctx&);
Reply run(const S::Tests&, Ctx&);
Reply run(const S::RunTests&, Ctx&);
Reply run(const S::Focus&, Ctx&);
Reply run(const S::AssertFocused&, Ctx&);
Reply run(const S::ExpectExit&, Ctx&);
Reply run(const S::SizeClass&, Ctx&);
Reply run(const S::Resize&, Ctx&);

}  // namespace qiv_script::steps
