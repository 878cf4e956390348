// Canvases (a GtkDrawingArea painting its replayed list), off-screen bitmaps on at most four
// "qiv-paint-" workers, PDF documents through cairo's PDF surface, and the drag-and-drop
// registrations, which are kept until the transfer subsystem exists.
#include <cairo-pdf.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "internal.hpp"
#include "paint.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_process/log.hpp"
#include "qiv_process/panic.hpp"

namespace qiv_toolkit_gtk {
namespace {

// The painting pool: one queue, workers started on first use, each job contained.
class PaintPool {
 public:
  static PaintPool& get() {
    // Never deleted, because the detached workers go on waiting on its mutex and condition
    // variable while the process exits.
    static PaintPool* pool = new PaintPool();  // lives as long as the process
    return *pool;
  }
  void spawn(std::function<void()> job) {
    // With no worker started, the job runs on the caller's thread before spawn returns. `workers_`
    // is read without the lock because it changes only in the constructor, before get() hands the
    // pool out.
    if (workers_ == 0) {
      qiv_process::guard([&] { job(); });
      return;
    }
    {
      std::lock_guard guard(lock_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }
  std::size_t workers() const { return workers_; }

 private:
  PaintPool() {
    unsigned p = std::thread::hardware_concurrency();
    if (p == 0) p = 2;
    // One processor is left to the main thread where there are several: 8 give 4 workers, 3 give
    // 2, and 1 still gives 1. An unknown count is taken as 2 and gives 1.
    unsigned n = p == 1 ? 1 : std::min(p - 1, 4u);
    for (unsigned i = 0; i < n; ++i) {
      try {
        std::thread([this, i] { work(i); }).detach();
        ++workers_;
      } catch (const std::exception& e) {
        qiv_process::log::warn("qiv_spec::offscreen", "qiv-spec: could not start a painting thread: {}", e.what());
      }
    }
  }
  void work(unsigned index) {
    std::string name = "qiv-paint-" + std::to_string(index);
    pthread_setname_np(pthread_self(), name.c_str());
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock guard(lock_);
        // The predicate covers spurious wakeups and jobs queued before this worker began to wait.
        // The job is moved out under the lock but runs after it is released, so the workers can
        // paint at the same time.
        wake_.wait(guard, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      qiv_process::guard([&] { job(); });
    }
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t workers_ = 0;
};

// Own references to the bitmaps the operations draw, gathered on the main thread.
struct OwnedResources {
  PaintResources res;
  OwnedResources() = default;
  // A copy would release the same references a second time in its destructor.
  OwnedResources(const OwnedResources&) = delete;
  ~OwnedResources() {
    for (auto& [_, p] : res.bitmaps) g_object_unref(p);
  }
};

std::shared_ptr<OwnedResources> gather(Gtk::State& st, const std::vector<qiv_spec::DrawOp>& ops) {
  auto out = std::make_shared<OwnedResources>();
  for (const auto& op : ops) {
    const auto* im = std::get_if<qiv_spec::DrawOp::Image>(&op.op);
    // An id already held is skipped, so a bitmap drawn five times takes one reference, matching
    // the single unref in ~OwnedResources. Ids that are unknown or have no pixbuf stay out of the
    // map.
    if (!im || out->res.bitmaps.contains(im->bitmap.raw)) continue;
    auto it = st.bitmaps.find(im->bitmap.raw);
    if (it == st.bitmaps.end() || !it->second.pixbuf) continue;
    out->res.bitmaps[im->bitmap.raw] = GDK_PIXBUF(g_object_ref(it->second.pixbuf));
  }
  return out;
}

// Borrowed pointers, without references: good only for painting that finishes on the main thread
// before `st.bitmaps` can change. Work for another thread goes through gather() instead.
PaintResources live_resources(Gtk::State& st) {
  PaintResources res;
  for (auto& [id, b] : st.bitmaps) res.bitmaps[id] = b.pixbuf;
  return res;
}

void draw_canvas(GtkDrawingArea* area, cairo_t* cr, int, int, gpointer) {
  qiv_process::guard([&] {
    ViewState* vs = state_of(GTK_WIDGET(area));
    Gtk* gtk = current_backend();
    if (!vs || !gtk || vs->ops.empty()) return;
    paint_ops(cr, vs->ops, live_resources(GtkAccess::state(*gtk)));
  });
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void connect_canvas(GtkWidget* area) {
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), draw_canvas, nullptr, nullptr);
}

void Gtk::replay(Handle& canvas, const std::vector<qiv_spec::DrawOp>& ops, qiv_geometry::Size) {
  check_main();
  ViewState* vs = state_of(canvas.get());
  if (!vs || !GTK_IS_DRAWING_AREA(canvas.get())) return;
  // The list is copied because GTK calls draw_canvas later, and again whenever the area needs
  // repainting. An empty list paints nothing.
  vs->ops = ops;
  gtk_widget_queue_draw(canvas.get());
}

void Gtk::render_bitmap(std::uint64_t request, qiv_spec::BitmapId bitmap, const std::vector<qiv_spec::DrawOp>& ops,
                        double width, double height, double scale) {
  check_main();
  // All shared state is read here, on the main thread. The job gets its own copy of the operations
  // and its own bitmap references, so replacing a bitmap meanwhile cannot free one that is being
  // painted.
  auto resources = gather(*state_, ops);
  auto queue = state_->queue;
  qiv_spec::PixelSize pixels = qiv_spec::export_pixels(width, height, scale);
  PaintPool::get().spawn([this, queue, resources, ops, pixels, scale, request, bitmap] {
    std::expected<GdkPixbuf*, std::string> result = std::unexpected(std::string("the offscreen painter panicked"));
    try {
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pixels.width),
                                                            static_cast<int>(pixels.height));
      if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        result = std::unexpected("cairo refused " + std::to_string(pixels.width) + "x" + std::to_string(pixels.height));
      } else {
        cairo_t* cr = cairo_create(surface);
        // Operations keep their unscaled coordinates: at scale 2, a point at x = 10 lands on pixel
        // 20.
        cairo_scale(cr, scale, scale);
        paint_ops(cr, ops, resources->res);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, static_cast<int>(pixels.width),
                                                        static_cast<int>(pixels.height));
        cairo_surface_destroy(surface);
        if (pixbuf) result = pixbuf;
        else result = std::unexpected(std::string("the bitmap could not be read back"));
      }
    } catch (...) {
      // The exception stops here so that the push below still happens and the request gets its
      // answer, as a failure.
      result = std::unexpected(std::string("the offscreen painter panicked"));
    }
    // Results come back through the main thread's queue, after render_bitmap has returned.
    queue->push([this, result, pixels, scale, request, bitmap]() mutable {
      // A failure leaves `state_->bitmaps` alone, so an earlier bitmap under the same id survives
      // it.
      if (!result) {
        emit(qiv_spec::NodeId::none(),
             qiv_spec::ev::BitmapRendered{request, std::unexpected(qiv_spec::ExportError{
                                                       qiv_spec::ExportError::Kind::Failed, {}, result.error()})});
        return;
      }
      Bitmap entry;
      entry.pixbuf = *result;
      entry.info = qiv_spec::BitmapInfo{pixels, scale, std::nullopt, true};
      // Copied before `entry` is moved into the slot, for the event below. The slot takes over the
      // pixbuf's reference, after the one it held before is released.
      qiv_spec::BitmapInfo info = entry.info;
      auto& slot = state_->bitmaps[bitmap.raw];
      if (slot.pixbuf) g_object_unref(slot.pixbuf);
      slot = std::move(entry);
      emit(qiv_spec::NodeId::none(), qiv_spec::ev::BitmapRendered{request, info});
    });
  });
}

void Gtk::render_pdf(std::uint64_t request, const std::vector<qiv_spec::PdfPage>& pages, const qiv_spec::PdfInfo& info) {
  check_main();
  auto fail = [&](qiv_spec::ExportError error) {
    emit(qiv_spec::NodeId::none(), qiv_spec::ev::PdfRendered{request, std::unexpected(std::move(error))});
  };
  if (pages.empty()) return fail({qiv_spec::ExportError::Kind::Empty, {}, {}});
  std::vector<std::uint8_t> bytes;
  // Cairo writes into `bytes` through append() until the surface is finished, so the vector must
  // outlive the surface. The first page's size only opens the document; the loop sets the size
  // again per page.
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(append, &bytes, pages.front().width, pages.front().height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return fail({qiv_spec::ExportError::Kind::Failed, {}, "cairo refused the document"});
  }
  if (info.title) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, info.title->c_str());
  if (info.author) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, info.author->c_str());
  cairo_t* cr = cairo_create(surface);
  PaintResources res = live_resources(*state_);
  for (const auto& page : pages) {
    // Cairo applies a new size to the current page only if nothing has been drawn on it yet, so
    // this comes before paint_ops.
    cairo_pdf_surface_set_size(surface, page.width, page.height);
    paint_ops(cr, without_erasing(page.ops), res);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes the rest of the document into `bytes`. The status is read after that, to
  // catch errors from the last writes, and before the surface is destroyed.
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    return fail({qiv_spec::ExportError::Kind::Failed, {}, cairo_status_to_string(status)});
  emit(qiv_spec::NodeId::none(), qiv_spec::ev::PdfRendered{request, std::move(bytes)});
}

}  // namespace qiv_toolkit_gtk
