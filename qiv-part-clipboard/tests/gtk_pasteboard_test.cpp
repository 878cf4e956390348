// The GdkClipboard pasteboard under a real display (skipped without one). A second connection
// to the same display plays another application, so reads also cross the X selection.
#ifdef QIV_CLIPBOARD_GTK

#include "qiv_part_clipboard/gtk_pasteboard.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <thread>

#include "qiv_async/block_on.hpp"
#include "qiv_part_clipboard/clipboard.hpp"

using namespace qiv_part_clipboard;

namespace {

using ReadResult = content::ReadResult;

// The static runs gtk_init_check once per process, so each test reuses the first answer; without a
// display it returns false instead of ending the program.
bool gtk_ready() {
  static const bool ready = gtk_init_check();
  return ready;
}

// Runs the main loop until `done` holds; false when ten seconds pass first (a lost answer).
template <class F>
bool spin(F done) {
  // The timer holds a pointer to this local, so it must not outlive the call: it either removes
  // itself on firing or is removed below. It also bounds the blocking iteration, which returns
  // only once something is dispatched or the context is woken.
  bool expired = false;
  guint guard = g_timeout_add_seconds(10, [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(guard);
  return !expired;
}

// Polls a future from the main loop, as the main-thread executor would.
template <class Fut>
std::optional<typename Fut::Output> await(Fut future) {
  std::optional<typename Fut::Output> out;
  // Waking the main context makes a blocked iteration return, so spin calls its condition again
  // and the future is polled anew.
  qiv_async::Waker waker([] { g_main_context_wakeup(nullptr); });
  qiv_async::Context cx(waker);
  spin([&] {
    if (!out) {
      auto p = future.poll(cx);
      if (p.is_ready()) out = p.take();
    }
    return out.has_value();
  });
  // Empty when spin gave up before the future was ready.
  return out;
}

// Parks the caller without running the main loop, so it suits the program's own content, or a
// worker while the main thread spins.
ReadResult read_now(const std::vector<std::string>& mimes) {
  return qiv_async::block_on(content::read(mimes));
}
content::WriteResult write(const Content& c) { return qiv_async::block_on(content::write(c)); }

// An error and an absent representation both become an empty vector; tests that must tell them
// apart look at the result itself.
std::vector<std::uint8_t> bytes_of(const ReadResult& r) {
  if (!r || !*r) return {};
  return *(*r)->bytes;
}
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

class GtkClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_ready()) GTEST_SKIP() << "no display";
    board = GtkPasteboard::create(nullptr, {std::chrono::seconds(30)});
    ASSERT_TRUE(board);
    // The free functions such as set_text and content::read go through the installed pasteboard;
    // the earlier one is kept for TearDown to put back.
    previous = set_pasteboard(board);
  }
  void TearDown() override {
    // TearDown runs even after SetUp skipped or failed, when nothing was installed.
    if (!board) return;
    set_pasteboard(previous);
    // Released before the display it was created on is closed.
    other.reset();
    if (other_display) gdk_display_close(other_display);
  }

  // Another application's view of the clipboard, once it has learnt what is offered.
  GtkPasteboard& other_app(std::string_view expect_mime) {
    // Opened on first use and then shared by later calls in the same test.
    if (!other) {
      other_display = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
      other = GtkPasteboard::create(other_display, {std::chrono::seconds(30)});
    }
    GdkClipboard* clip = gdk_display_get_clipboard(other_display);
    const std::string type = native_type(expect_mime);
    // The offer reaches the second connection as events, so the loop has to run before its formats
    // can be trusted to be current. EXPECT rather than ASSERT, because ASSERT needs a function
    // returning void.
    EXPECT_TRUE(spin([&] {
      return gdk_content_formats_contain_mime_type(gdk_clipboard_get_formats(clip), type.c_str());
    })) << "the other connection never saw " << expect_mime;
    return *other;
  }

  ReadResult read_elsewhere(GtkPasteboard& app, std::vector<std::string> mimes) {
    auto [tx, rx] = qiv_async::oneshot<ReadResult>();
    app.read_content_async(std::move(mimes), std::move(tx));
    auto got = await(content::ReadFuture(std::move(rx)));
    // A time-out in await is reported as an ordinary failed read.
    if (!got) return std::unexpected(Error::Unavailable);
    return *got;
  }

  std::shared_ptr<GtkPasteboard> board;
  std::shared_ptr<Pasteboard> previous;
  GdkDisplay* other_display = nullptr;
  std::shared_ptr<GtkPasteboard> other;
};

}  // namespace

TEST_F(GtkClipboard, TextRoundTripsHereAndInAnotherApplication) {
  const std::string text = "grüße – 日本 😀";
  ASSERT_TRUE(set_text(text));
  EXPECT_TRUE(has_text());
  EXPECT_EQ(get_text(), text);
  // Nothing offers image/png here, so the read moves on to the second type asked for.
  EXPECT_EQ(bytes_of(read_now({"image/png", "text/plain"})), bytes_of(text));
  auto local = await(content::read_async({"text/plain"}));
  ASSERT_TRUE(local);
  EXPECT_EQ(bytes_of(*local), bytes_of(text));

  auto& app = other_app("text/plain");
  // On the main thread another application's clipboard is offered but cannot be waited for.
  EXPECT_TRUE(app.has_plain_text());
  EXPECT_EQ(app.plain_text(), std::nullopt);
  EXPECT_EQ(app.read_content({"text/plain"}).error(), Error::Unavailable);
  // The offered formats alone show that there is no image, so this succeeds with no value, where
  // the text read above fails because its bytes would have to be awaited.
  auto absent = app.read_content({"image/png"});
  ASSERT_TRUE(absent);
  EXPECT_EQ(*absent, std::nullopt);
  auto remote = read_elsewhere(app, {"image/png", "text/plain"});
  ASSERT_TRUE(remote && *remote);
  EXPECT_EQ((*remote)->mime, "text/plain");
  EXPECT_EQ(bytes_of(remote), bytes_of(text));
}

TEST_F(GtkClipboard, RepresentationsKeepTheirBytesAndOrder) {
  // The zero byte would cut the data short if it were handled as a C string.
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0, 1, 2, 255};
  std::vector<std::uint8_t> blob(300 * 1024);  // more than one read chunk, an incremental transfer
  // With i * 7 alone the pattern would repeat every 256 bytes; i / 251 shifts it, so byte 0 is 0
  // but byte 256 is 1 (1792 + 1, modulo 256), and a lost or swapped block shows.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  Content c{{Representation::of("image/png", png), Representation::text("caption"),
             Representation::of("application/x-qiv-blob", blob)}};
  auto written = write(c);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, (std::vector<std::string>{"image/png", "text/plain", "application/x-qiv-blob"}));
  EXPECT_EQ(bytes_of(read_now({"image/png"})), png);
  EXPECT_EQ(bytes_of(read_now({"application/x-qiv-blob"})), blob);
  EXPECT_EQ(get_text(), "caption");

  auto& app = other_app("application/x-qiv-blob");
  EXPECT_EQ(bytes_of(read_elsewhere(app, {"application/x-qiv-blob"})), blob);
  // HTML is not offered; PNG precedes plain text both in this request and in the offer.
  auto preferred = read_elsewhere(app, {"text/html", "image/png", "text/plain"});
  ASSERT_TRUE(preferred && *preferred);
  EXPECT_EQ((*preferred)->mime, "image/png");
  EXPECT_EQ(bytes_of(preferred), png);
  EXPECT_EQ(bytes_of(read_elsewhere(app, {"text/plain"})), bytes_of("caption"));
  auto none = read_elsewhere(app, {"text/html"});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

TEST_F(GtkClipboard, AWriteThatFailsLeavesTheClipboardAsItWas) {
  ASSERT_TRUE(set_text("keep"));
  // 0xff never occurs in UTF-8, while a NUL is valid UTF-8 but is refused as well.
  const std::vector<std::pair<const char*, Content>> failing = {
      {"not UTF-8", Content{{Representation::of("text/plain", {'a', 0xff})}}},
      {"a NUL byte", Content{{Representation::of("text/plain", {'a', 0, 'b'})}}},
  };
  for (const auto& [name, content] : failing) {
    EXPECT_EQ(write(content).error(), Error::Unavailable) << name;
    EXPECT_EQ(get_text(), "keep") << name;
  }
  // 0xc3 starts a two-byte sequence, and "(" is not a continuation byte.
  EXPECT_FALSE(set_text("\xc3("));
  EXPECT_EQ(get_text(), "keep");
  EXPECT_EQ(bytes_of(read_elsewhere(other_app("text/plain"), {"text/plain"})), bytes_of("keep"));

  // What can be written is, and only that.
  auto partial = write(Content{{Representation::of("text/plain", {0xff}),
                                Representation::of("image/png", {1, 2})}});
  ASSERT_TRUE(partial);
  EXPECT_EQ(*partial, std::vector<std::string>{"image/png"});
  // The partial write replaced the whole content, so the earlier "keep" is gone too.
  EXPECT_EQ(get_text(), std::nullopt);
  EXPECT_FALSE(has_text());
}

TEST_F(GtkClipboard, AWorkerThreadIsAnsweredWhileTheMainLoopRuns) {
  ASSERT_TRUE(set_text("from main"));
  auto& app = other_app("text/plain");
  std::optional<std::string> seen, remote;
  content::WriteResult written;
  ReadResult png;
  bool had_text = false;
  // Only this flag is read while the worker runs; the plain variables are read after join, which
  // orders the worker's writes before those reads.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    seen = get_text();
    remote = app.plain_text();  // another application's clipboard, read for a waiting thread
    written = write(Content{{Representation::of("image/png", {9, 8}), Representation::text("alt")}});
    png = read_now({"image/png"});
    had_text = has_text();
    // Set before the wake-up: the other way round, the main loop could see false and block again
    // with nothing left to wake it.
    done = true;
    g_main_context_wakeup(nullptr);
  });
  EXPECT_TRUE(spin([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(seen, "from main");
  EXPECT_EQ(remote, "from main");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, (std::vector<std::string>{"image/png", "text/plain"}));
  EXPECT_EQ(bytes_of(png), (std::vector<std::uint8_t>{9, 8}));
  EXPECT_TRUE(had_text);
  EXPECT_EQ(get_text(), "alt");
}

TEST_F(GtkClipboard, MainThreadCallsNeverWaitForAWaitingWorker) {
  // The value must differ from the later ones, to show when the worker's read was really carried
  // out.
  ASSERT_TRUE(set_text("before"));
  std::optional<std::string> seen;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    seen = get_text();
    done = true;
    g_main_context_wakeup(nullptr);
  });
  while (board->waiting_callers() == 0) std::this_thread::yield();
  // The worker waits for the main loop, which is not running: nothing here may wait for it.
  EXPECT_TRUE(set_text("after"));
  EXPECT_EQ(get_text(), "after");
  EXPECT_TRUE(has_text());
  EXPECT_TRUE(write(Content{{Representation::text("written")}}));
  EXPECT_TRUE(spin([&] { return done.load(); }));
  worker.join();
  // The worker's read was answered only once spin ran the loop, after the last write, so it sees
  // neither "before" nor "after".
  EXPECT_EQ(seen, "written");
}

TEST_F(GtkClipboard, AWorkerGivesUpAfterTheTimeOutAndTheLateJobDoesNothing) {
  // One millisecond lets the worker's calls expire while the main thread sits in join.
  auto quick = GtkPasteboard::create(nullptr, {std::chrono::milliseconds(1)});
  ASSERT_TRUE(quick->set_plain_text("kept"));
  // Both start with values the calls must overwrite, so a false and an empty result can only come
  // from the worker.
  bool wrote = true;
  std::optional<std::string> text = "unset";
  content::WriteResult written;
  std::thread worker([&] {
    wrote = quick->set_plain_text("late");
    text = quick->plain_text();
    written = quick->write_content(Content{{Representation::text("later")}});
  });
  worker.join();  // the main loop is not running meanwhile
  EXPECT_FALSE(wrote);
  EXPECT_EQ(text, std::nullopt);
  EXPECT_EQ(written.error(), Error::Unavailable);
  // Runs whatever is still queued without blocking, giving the expired jobs their chance to change
  // the text before it is checked.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(quick->plain_text(), "kept");
}

#endif
