// Image services: the bitmap handle and its deferred releases, the four pending tables, the
// request futures and their admission.

#include "qiv_core/image/image.hpp"

#include <cmath>
#include <unordered_map>
#include <utility>

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/hooks.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_process/panic.hpp"

namespace qiv_core::image {

namespace messages {
inline constexpr std::string_view kUnsupported = "unsupported on this backend";
inline constexpr std::string_view kInvalidSize = "the size is not finite and positive";
inline constexpr std::string_view kNoTree = "no node tree is installed";
inline constexpr std::string_view kReset = "the request was forgotten when the engine was reset";
inline constexpr std::string_view kPolledAgain = "qiv: an image future was polled after it completed";
}  // namespace messages

template <int Tag>
std::string detail::ServiceError<Tag>::message() const {
  switch (kind) {
    case Kind::Unsupported: return std::string(messages::kUnsupported);
    case Kind::TooLarge:
      return "a " + std::to_string(size.width) + " × " + std::to_string(size.height) + " pixel bitmap is too large";
    case Kind::InvalidSize: return std::string(messages::kInvalidSize);
    case Kind::Backend: return cause;
  }
  return {};
}
// The member bodies live in this source file, so both error types are instantiated here for other
// files to link against.
template struct detail::ServiceError<0>;
template struct detail::ServiceError<1>;

namespace {

using qiv_spec::BitmapId;

template <class S>
using Table = std::unordered_map<std::uint64_t, std::shared_ptr<S>>;

// A request's slot stays in its table from start until the answer or a reset takes it out; the
// future shares the slot through a shared_ptr.
struct Tables {
  Table<detail::DecodeSlot> decodes;
  Table<detail::EncodeSlot> encodes;
  Table<detail::BitmapSlot> bitmaps;
  Table<detail::PdfSlot> pdfs;
  // Bitmaps whose release came while the tree was busy; flush_deferred_releases hands them over
  // later.
  std::vector<BitmapId> deferred;
  // Never reset: a late answer must not meet a new request of the same id.
  std::uint64_t next_id = 1;
  ~Tables();
};

// Handles may outlive the thread's tables at thread exit; they then release nothing.
thread_local bool tables_gone = false;
thread_local Tables tables_;
Tables::~Tables() { tables_gone = true; }

// Null once this thread's tables are destroyed. Releases and answers then do nothing, while a new
// request panics through live_tables.
Tables* tables() { return tables_gone ? nullptr : &tables_; }

// Through the tree without pumping afterwards: releases happen in destructors, which must not
// run the application's handlers.
bool release_now(BitmapId id) {
  TreeOps* tree = tree_access::try_borrow();
  // False means the tree could not be borrowed just now, for instance because the last handle died
  // inside a tree operation.
  if (!tree) return false;
  tree_access::Borrow borrow{tree};
  tree->release_image(id);
  return true;
}

// Tries an immediate release, then falls back to the deferred list and asks for a pump that will
// empty it. tree_absent is tested first because a failed borrow alone does not tell a busy tree
// from a missing one.
void release_bitmap(BitmapId id) noexcept {
  try {
    Tables* t = tables();
    if (!t || tree_absent()) return;  // the backend went with its tree
    if (release_now(id)) return;
    t->deferred.push_back(id);
    request_pump();
  } catch (...) {
    // A destructor's release: nothing to do but keep the process going.
  }
}

template <class S>
std::shared_ptr<S> take(Table<S>& table, std::uint64_t id) {
  auto it = table.find(id);
  if (it == table.end()) return nullptr;
  // The slot leaves the table before it is completed, so a second answer with the same id finds
  // nothing.
  auto slot = std::move(it->second);
  table.erase(it);
  return slot;
}

template <class S, class R>
void complete(std::shared_ptr<S> slot, R result) {
  // The result is stored before waking, since the woken task may poll at once and must find it.
  // Taking the waker out first leaves the slot with an empty one, and the by-value slot stays
  // alive throughout the wake.
  slot->result.emplace(std::move(result));
  auto waker = std::exchange(slot->waker, qiv_async::Waker());
  waker.wake();
  // A future dropped while waiting held the last reference: its bitmap goes with the slot.
}

Tables& live_tables() {
  Tables* t = tables();
  if (!t) qiv_process::panic("qiv: image services used after their thread ended");
  return *t;
}

std::uint64_t next_id() { return live_tables().next_id++; }

// Translates the backend's reasons into the kinds callers see: Empty becomes an invalid size, and
// Failed keeps the backend's own text as the cause.
ImageError from_backend(const qiv_spec::ExportError& e) {
  using K = qiv_spec::ExportError::Kind;
  switch (e.kind) {
    case K::Unavailable: return ImageError::unsupported();
    case K::TooLarge: return ImageError::too_large(e.size);
    case K::Empty: return ImageError::invalid_size();
    case K::Failed: return ImageError::backend(e.message());
  }
  return ImageError::backend(e.message());
}

ExportError export_from(const qiv_spec::ExportError& e) {
  ImageError i = from_backend(e);
  // The cast is correct only while both Kind enums list the same values in the same order;
  // reordering one without the other would report wrong errors.
  return {static_cast<ExportError::Kind>(i.kind), i.size, std::move(i.cause)};
}

// Tells whether a tree was there to run f; it says nothing about the success of what f asked for.
template <class F>
bool on_tree(F&& f) {
  return try_with_tree([&](TreeOps& t) { f(t); });
}

}  // namespace

// ---- Bitmap

struct Bitmap::Held {
  // Owns one backend bitmap. Bitmap handles share it through a shared_ptr, and the last one to go
  // releases the id. Copying is deleted because a second owner would release the same id again.
  Held(BitmapId i, qiv_spec::BitmapInfo n) : id(i), info(n) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { release_bitmap(id); }
  BitmapId id;
  qiv_spec::BitmapInfo info;
};

// Takes over ownership of id, so it may be called once per bitmap. The hooks are installed first
// so that a deferred release of this handle has someone to flush it.
Bitmap bitmap_from(BitmapId id, qiv_spec::BitmapInfo info) {
  install_image_hooks();
  return Bitmap(std::make_shared<const Bitmap::Held>(id, info));
}

BitmapId Bitmap::id() const { return held_->id; }
const qiv_spec::BitmapInfo& Bitmap::info() const { return held_->info; }

// nullopt covers both a missing tree and a bitmap for which the tree gives no properties.
std::optional<qiv_spec::ImageProperties> Bitmap::properties() const {
  return try_with_tree([&](TreeOps& t) { return t.image_properties(held_->id); }).value_or(std::nullopt);
}

EncodeFuture Bitmap::encode(qiv_spec::EncodeOptions options) const { return EncodeFuture(*this, options); }
EncodeFuture Bitmap::encode(qiv_spec::ImageFormat format) const {
  qiv_spec::EncodeOptions options;
  options.format = format;
  return EncodeFuture(*this, options);
}

std::string Bitmap::debug() const {
  const auto& i = held_->info;
  std::string scale = std::to_string(i.scale);
  // to_string writes six decimals: "1.500000" becomes "1.5", and "2.000000" becomes "2." and then
  // "2".
  scale.erase(scale.find_last_not_of('0') + 1);
  if (!scale.empty() && scale.back() == '.') scale.pop_back();
  return "Bitmap { id: " + std::to_string(held_->id.raw) + ", width: " + std::to_string(i.pixels.width) +
         ", height: " + std::to_string(i.pixels.height) + ", scale: " + scale + ", format: " +
         (i.format ? std::string(qiv_spec::image_format_name(*i.format)) : std::string("none")) +
         ", has_alpha: " + (i.has_alpha ? "true" : "false") + " }";
}

void flush_deferred_releases() {
  Tables* t = tables();
  if (!t || t->deferred.empty()) return;
  // The list is swapped out before the tree is used, so a release deferred meanwhile goes into a
  // fresh list and does not disturb the loop.
  auto ids = std::exchange(t->deferred, {});
  TreeOps* tree = tree_access::try_borrow();
  if (!tree) {
    // Still busy: keep them for the next pass (none are lost while the tree exists).
    if (!tree_absent()) t->deferred.insert(t->deferred.end(), ids.begin(), ids.end());
    return;
  }
  tree_access::Borrow borrow{tree};
  for (BitmapId id : ids) tree->release_image(id);
}

std::size_t deferred_release_count() {
  Tables* t = tables();
  return t ? t->deferred.size() : 0;
}

// ---- futures

template <class T, class E>
qiv_async::Poll<std::expected<T, E>> detail::Pending<T, E>::finish(qiv_async::Context& cx) {
  // An error found before starting is returned without a slot. Both members are cleared, so a
  // further poll reaches the panic below, as it does after a normal result.
  if (early_) {
    auto out = std::move(*early_);
    early_.reset();
    slot_.reset();
    return out;
  }
  if (!slot_) qiv_process::panic(std::string(messages::kPolledAgain));
  if (slot_->result) {
    auto out = std::move(*slot_->result);
    slot_.reset();
    return out;
  }
  // Only the latest waker is kept: when the future moves to another task, the answer wakes that
  // one. The stored one is replaced only if it would wake a different task.
  if (!slot_->waker.will_wake(cx.waker())) slot_->waker = cx.waker();
  return qiv_async::pending;
}
template class detail::Pending<Bitmap, ImageError>;
template class detail::Pending<qiv_spec::Bytes, ExportError>;

qiv_async::Poll<DecodeFuture::Output> DecodeFuture::poll(qiv_async::Context& cx) {
  // Nothing is requested until the first poll, and the exchange makes sure later polls do not
  // start a second request. If the backend answers during the start, finish returns the result in
  // this same poll.
  if (!std::exchange(started_, true)) {
    if (image_decode_support() == qiv_spec::Support::Unsupported) early_ = std::unexpected(ImageError::unsupported());
    else slot_ = start_decode(std::move(bytes_));
  }
  return finish(cx);
}

qiv_async::Poll<EncodeFuture::Output> EncodeFuture::poll(qiv_async::Context& cx) {
  if (!std::exchange(started_, true)) {
    if (image_encode_support() == qiv_spec::Support::Unsupported) early_ = std::unexpected(ExportError::unsupported());
    else slot_ = start_encode(bitmap_, options_);
  }
  return finish(cx);
}

qiv_async::Poll<RenderBitmap::Output> RenderBitmap::poll(qiv_async::Context& cx) {
  if (!std::exchange(started_, true)) {
    // Size and support are checked first, so a refused drawing does not reach the backend.
    if (auto admitted = admit_bitmap(width_, height_, scale_); !admitted)
      early_ = std::unexpected(std::move(admitted.error()));
    else slot_ = start_bitmap(std::move(ops_), width_, height_, scale_);
  }
  return finish(cx);
}

qiv_async::Poll<RenderPdf::Output> RenderPdf::poll(qiv_async::Context& cx) {
  if (!std::exchange(started_, true)) {
    // Support is tested here because admit_pdf looks at the pages alone, whereas admit_bitmap
    // includes its own support check.
    if (support(qiv_spec::Cap::CanvasPdf) == qiv_spec::Support::Unsupported)
      early_ = std::unexpected(ExportError::unsupported());
    else if (auto admitted = admit_pdf(pages_); !admitted)
      early_ = std::unexpected(std::move(admitted.error()));
    else slot_ = start_pdf(std::move(pages_), info_);
  }
  return finish(cx);
}

DecodeFuture decode(qiv_spec::SharedBytes bytes) { return DecodeFuture(std::move(bytes)); }
DecodeFuture decode(std::vector<std::uint8_t> bytes) {
  return DecodeFuture(std::make_shared<const qiv_spec::Bytes>(std::move(bytes)));
}
RenderBitmap render_bitmap(std::vector<qiv_spec::DrawOp> ops, double width, double height, double scale) {
  return RenderBitmap(std::move(ops), width, height, scale);
}
RenderPdf render_pdf(std::vector<qiv_spec::PdfPage> pages, qiv_spec::PdfInfo info) {
  return RenderPdf(std::move(pages), std::move(info));
}

// ---- admission and support

std::expected<qiv_spec::PixelSize, ImageError> admit_bitmap(double width, double height, double scale) {
  if (support(qiv_spec::Cap::CanvasBitmap) == qiv_spec::Support::Unsupported)
    return std::unexpected(ImageError::unsupported());
  auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  // Zero, negative, infinite and NaN values are refused before export_pixels turns them into whole
  // pixels.
  if (!positive(width) || !positive(height) || !positive(scale)) return std::unexpected(ImageError::invalid_size());
  qiv_spec::PixelSize px = qiv_spec::export_pixels(width, height, scale);
  // Widened before multiplying: 70000 by 70000 is 4900000000, more than 32 bits can hold, and a
  // wrapped product could slip under kMaxPixels.
  const std::uint64_t count = std::uint64_t{px.width} * std::uint64_t{px.height};
  // Sides and area have separate limits, so a very long thin bitmap fails even when its pixel
  // count is small.
  if (px.width > kMaxSide || px.height > kMaxSide || count > kMaxPixels)
    return std::unexpected(ImageError::too_large(px));
  return px;
}

// A document without pages counts as an invalid size, and one bad page refuses them all.
std::expected<void, ExportError> admit_pdf(const std::vector<qiv_spec::PdfPage>& pages) {
  auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  if (pages.empty()) return std::unexpected(ExportError::invalid_size());
  for (const auto& page : pages)
    if (!positive(page.width) || !positive(page.height)) return std::unexpected(ExportError::invalid_size());
  return {};
}

qiv_spec::Support support(qiv_spec::Cap cap) {
  // No tree counts as Unsupported, so futures polled without one fail early instead of starting a
  // request.
  return try_with_tree([&](TreeOps& t) { return t.capability(cap); }).value_or(qiv_spec::Support::Unsupported);
}
qiv_spec::Support image_decode_support() { return support(qiv_spec::Cap::ImageDecode); }
qiv_spec::Support image_encode_support() { return support(qiv_spec::Cap::ImageEncode); }
std::vector<qiv_spec::ImageFormat> image_encode_formats() {
  if (image_encode_support() == qiv_spec::Support::Unsupported) return {};
  return try_with_tree([](TreeOps& t) { return t.image_encode_formats(); }).value_or(std::vector<qiv_spec::ImageFormat>{});
}
CanvasExports canvas_exports() { return {support(qiv_spec::Cap::CanvasBitmap), support(qiv_spec::Cap::CanvasPdf)}; }

// ---- engine side

namespace {

// Registers the slot, then asks the backend; an answer given at once lands before this
// returns (the borrow's end pumps it).
template <class S, class F>
std::shared_ptr<S> start(Table<S> Tables::*table, F ask) {
  // Hooks and table entry both have to exist before the backend is asked, because an answer given
  // at once is delivered through the hook and looked up by id.
  install_image_hooks();
  auto slot = std::make_shared<S>();
  const std::uint64_t id = next_id();
  (live_tables().*table)[id] = slot;
  if (!on_tree([&](TreeOps& t) { ask(t, id); })) {
    // Nobody will answer, so the entry is removed and the error is placed in the slot. No wake is
    // needed: the slot has not been handed to a future yet, and the poll that started it will read
    // the result.
    take(live_tables().*table, id);
    using Error = typename std::decay_t<decltype(*slot->result)>::error_type;
    slot->result.emplace(std::unexpected(Error::backend(std::string(messages::kNoTree))));
  }
  return slot;
}

}  // namespace

std::shared_ptr<detail::DecodeSlot> start_decode(qiv_spec::SharedBytes bytes) {
  // The request id also names the bitmap to be made, so the answer needs to carry no second id.
  // Moving bytes out inside the lambda is fine because it runs at most once.
  return start(&Tables::decodes, [&](TreeOps& t, std::uint64_t id) { t.decode_image(id, BitmapId{id}, std::move(bytes)); });
}

std::shared_ptr<detail::EncodeSlot> start_encode(const Bitmap& bitmap, const qiv_spec::EncodeOptions& options) {
  return start(&Tables::encodes, [&](TreeOps& t, std::uint64_t id) { t.encode_image(id, bitmap.id(), options); });
}

std::shared_ptr<detail::BitmapSlot> start_bitmap(std::vector<qiv_spec::DrawOp> ops, double width, double height,
                                                 double scale) {
  return start(&Tables::bitmaps,
               [&](TreeOps& t, std::uint64_t id) { t.render_bitmap(id, BitmapId{id}, ops, width, height, scale); });
}

std::shared_ptr<detail::PdfSlot> start_pdf(std::vector<qiv_spec::PdfPage> pages, const qiv_spec::PdfInfo& info) {
  // A PDF comes back as plain bytes, so unlike decoding and bitmap rendering it reserves no
  // BitmapId.
  return start(&Tables::pdfs, [&](TreeOps& t, std::uint64_t id) { t.render_pdf(id, pages, info); });
}

void resolve_image_decode(std::uint64_t id, const qiv_spec::Result<qiv_spec::BitmapInfo, qiv_spec::ImageError>& result) {
  Tables* t = tables();
  if (!t) return;
  auto slot = take(t->decodes, id);
  if (!slot) {
    // Nobody waits: a bitmap it made must not stay behind in the backend.
    if (result) release_bitmap(BitmapId{id});
    return;
  }
  // From here the handle in the result owns the bitmap and releases it when its last copy goes.
  if (result) complete(std::move(slot), std::expected<Bitmap, ImageError>(bitmap_from(BitmapId{id}, *result)));
  else complete(std::move(slot), std::expected<Bitmap, ImageError>(std::unexpected(ImageError::backend(
                                     std::string(qiv_spec::image_error_message(result.error()))))));
}

void resolve_image_encode(std::uint64_t id, qiv_spec::Result<qiv_spec::Bytes, qiv_spec::ImageError> result) {
  Tables* t = tables();
  if (!t) return;
  auto slot = take(t->encodes, id);
  // Happens for an answer that arrives after reset. The bytes free themselves, so unlike a bitmap
  // there is nothing to release.
  if (!slot) return;
  if (result) complete(std::move(slot), std::expected<qiv_spec::Bytes, ExportError>(std::move(*result)));
  else complete(std::move(slot), std::expected<qiv_spec::Bytes, ExportError>(std::unexpected(
                                     ExportError::backend(std::string(qiv_spec::image_error_message(result.error()))))));
}

void resolve_bitmap_render(std::uint64_t id, const qiv_spec::Result<qiv_spec::BitmapInfo, qiv_spec::ExportError>& result) {
  Tables* t = tables();
  if (!t) return;
  auto slot = take(t->bitmaps, id);
  if (!slot) {
    // The same rule as for decoding: a bitmap rendered for a forgotten request is given back.
    if (result) release_bitmap(BitmapId{id});
    return;
  }
  if (result) complete(std::move(slot), std::expected<Bitmap, ImageError>(bitmap_from(BitmapId{id}, *result)));
  else complete(std::move(slot), std::expected<Bitmap, ImageError>(std::unexpected(from_backend(result.error()))));
}

void resolve_pdf_render(std::uint64_t id, qiv_spec::Result<qiv_spec::Bytes, qiv_spec::ExportError> result) {
  Tables* t = tables();
  if (!t) return;
  auto slot = take(t->pdfs, id);
  if (!slot) return;
  if (result) complete(std::move(slot), std::expected<qiv_spec::Bytes, ExportError>(std::move(*result)));
  else complete(std::move(slot), std::expected<qiv_spec::Bytes, ExportError>(std::unexpected(export_from(result.error()))));
}

// Sends an image answer to its resolver by event type; false tells the caller that the event was
// not one of these four.
bool deliver(const qiv_spec::Event& event) {
  namespace ev = qiv_spec::ev;
  if (const auto* e = event.get<ev::ImageDecoded>()) resolve_image_decode(e->request, e->result);
  else if (const auto* e = event.get<ev::ImageEncoded>()) resolve_image_encode(e->request, e->result);
  else if (const auto* e = event.get<ev::BitmapRendered>()) resolve_bitmap_render(e->request, e->result);
  else if (const auto* e = event.get<ev::PdfRendered>()) resolve_pdf_render(e->request, e->result);
  else return false;
  return true;
}

std::size_t pending_count() {
  Tables* t = tables();
  return t ? t->decodes.size() + t->encodes.size() + t->bitmaps.size() + t->pdfs.size() : 0;
}

void reset() {
  Tables* t = tables();
  if (!t) return;
  // Waiting releases get one last try while the tree may still be there; ids that remain are
  // dropped, so they cannot be released later against another tree.
  flush_deferred_releases();
  t->deferred.clear();
  auto fail = [](auto& table) {
    // The table is emptied before any waker runs, because a woken task may start a new request and
    // insert into this same table during the loop. Each waiting future then completes with the
    // reset error instead of hanging.
    auto slots = std::exchange(table, {});
    for (auto& [id, slot] : slots) {
      using Error = typename std::decay_t<decltype(*slot->result)>::error_type;
      complete(std::move(slot), std::decay_t<decltype(*slot->result)>(std::unexpected(Error::backend(std::string(messages::kReset)))));
    }
  };
  fail(t->decodes);
  fail(t->encodes);
  fail(t->bitmaps);
  fail(t->pdfs);
}

void install_image_hooks() {
  // One flag per thread, set before the hooks are assigned. reset leaves it alone, so the hooks
  // stay in place for later requests.
  thread_local bool installed = false;
  if (installed) return;
  installed = true;
  pump_hooks().image_result = [](const qiv_spec::Event& e) { deliver(e); };
  pump_hooks().release_deferred_images = [] { flush_deferred_releases(); };
  remount_hooks().reset_images = [] { reset(); };
}

}  // namespace qiv_core::image
