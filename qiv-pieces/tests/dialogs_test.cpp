/*
 * Drives dialogs as awaited tasks, then checks the file helpers against real temporary files and
 * commands against signals and scopes. A dialog test starts a task with await, which leaves a
 * pending presentation. answer responds to it and runs the mock's posted work, which resumes the
 * task and fills the caller's optional. This depends on SetUp having installed the poster and the
 * presentations, chosen scripted mode and pointed staging at a private directory. The save tests
 * follow the staged file from its creation to its removal on success, failure, cancel and abort.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "qiv_async/task.hpp"
#include "qiv_reactive/poster.hpp"
#include "qiv_pieces/command.hpp"
#include "qiv_pieces/dialogs.hpp"
#include "qiv_reactive/signal.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

namespace fs = std::filesystem;
namespace present = qiv_core::present;
using qiv_spec::PresentResult;
using qiv_spec::PresentSpec;
using namespace testing_support;

// A private scratch directory, removed at the end.
struct Scratch {
  fs::path dir;
  // mkdtemp overwrites the six X characters in place, so the template must be a writable string
  // and not a literal.
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "qiv-dialogs-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
  }
  // Permissions come back first because a test makes its directory read-only, and entries cannot
  // be deleted from such a directory. The error_code overloads keep the destructor from throwing.
  ~Scratch() {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  fs::path write(const std::string& name, std::string_view bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the path is returned.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
};

// Reads the whole file without any conversion. A file that cannot be opened also gives an empty
// string, so a check for absence needs fs::exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Dialogs : public PieceFixture {
 protected:
  // The order matters: the base fixture creates the mock first, then wakes are directed to it,
  // then presentation state is cleared and installed again, and the mode is chosen last.
  void SetUp() override {
    PieceFixture::SetUp();
    // Wakes post to the current test's mock (the main poster is installed once per process;
    // the delayed one is left to the tests that need it).
    current() = mock.get();
    // A function-local static runs its initialiser once per process. The poster therefore looks up
    // current() on each post instead of holding on to the first test's mock, and drops the task
    // when there is none.
    static const bool installed = [] {
      qiv_reactive::install_main_poster([](qiv_reactive::PostedTask t) {
        if (current()) current()->post(std::move(t));
      });
      return true;
    }();
    (void)installed;
    present::testing::reset();
    // An earlier test in this process has shut tasks down in its TearDown, so they are enabled
    // again before a dialog is awaited.
    present::resume_tasks_after_remount();
    present::install_presentations();
    // Staging goes to a private directory of this test.
    ::setenv("XDG_RUNTIME_DIR", scratch.dir.c_str(), 1);
    ASSERT_EQ(present::set_presentation_mode(present::PresentationMode::Scripted), std::nullopt);
  }
  // Tasks stop while the mock can still be reached. Clearing current() before the base TearDown
  // means that a late wake is dropped instead of going to a mock on its way out.
  void TearDown() override {
    present::shutdown_tasks();
    present::testing::reset();
    current() = nullptr;
    PieceFixture::TearDown();
  }
  // A non-owning pointer shared by the tests of this class. It is returned by reference so that
  // SetUp and TearDown can assign to it.
  static Mock*& current() {
    static Mock* m = nullptr;
    return m;
  }
  // Awaits the dialog in a task; `out` gets its output.
  template <class D>
  present::TaskHandle await(D dialog, std::optional<typename D::Output>& out) {
    // The lambda captures nothing. Dialog and pointer are parameters, which the coroutine frame
    // stores, whereas captures would die with the temporary lambda before the task resumes. The
    // caller's `out` must outlive the task.
    return present::task([](D d, std::optional<typename D::Output>* into) -> qiv_async::Task<void> {
      *into = co_await std::move(d);
    }(std::move(dialog), &out));
  }
  // Answers the one pending presentation and runs what the answer wakes.
  PresentSpec answer(PresentResult result) {
    auto pending = present::pending_presentations();
    EXPECT_EQ(pending.size(), 1u);
    if (pending.empty()) return {};
    // The spec is copied before responding, because the answer ends the presentation. This lets
    // callers check what was shown, or find the staged path, after the dialog is over.
    PresentSpec spec = *present::pending_presentation(pending[0].id);
    EXPECT_TRUE(present::respond_presentation(pending[0].id, std::move(result)));
    mock->run_posted();
    return spec;
  }
  // Built with the fixture object, so it exists before SetUp uses its path, and it is removed only
  // after TearDown has run.
  Scratch scratch;
};

TEST_F(Dialogs, ConfirmIsTrueOnlyForTheConfirmingButton) {
  // The buttons are Cancel at 0 and OK at 1, so only index 1 confirms. Index 2 matches no button,
  // and like a dismissal or a text answer it counts as false.
  struct Case {
    PresentResult answer;
    bool confirmed;
  } cases[] = {
      {{PresentResult::Button{1}}, true},
      {{PresentResult::Button{0}}, false},
      {{PresentResult::Button{2}}, false},
      {{}, false},                              // dismissed
      {{PresentResult::Text{"1"}}, false},      // an answer of another kind
  };
  for (const auto& c : cases) {
    std::optional<bool> out;
    [[maybe_unused]] auto t = await(Confirm("Delete the trip?", "It cannot be undone."), out);
    PresentSpec shown = answer(c.answer);
    EXPECT_EQ(shown, (PresentSpec{PresentSpec::Alert{"Delete the trip?", "It cannot be undone.", {"Cancel", "OK"}}}));
    EXPECT_TRUE(t.is_finished());
    EXPECT_EQ(out, c.confirmed);
  }
}

TEST_F(Dialogs, PromptsAndPanelsMapTheirAnswers) {
  // The outer optional tells whether the task has finished, the inner one whether the user gave a
  // text. The second prompt reuses the variable, so its empty inner value must replace "Kyoto".
  std::optional<std::optional<std::string>> text;
  [[maybe_unused]] auto t1 = await(Prompt("Name", "", "Trip"), text);
  answer({PresentResult::Text{"Kyoto"}});
  EXPECT_EQ(text, std::optional<std::string>("Kyoto"));
  [[maybe_unused]] auto t2 = await(Prompt("Name", ""), text);
  answer({PresentResult::Button{1}});
  EXPECT_EQ(text, std::optional<std::optional<std::string>>(std::optional<std::string>()));

  std::optional<std::vector<FileUrl>> many;
  [[maybe_unused]] auto t3 = await(OpenFiles("Photos", {{"png"}}), many);
  // A file URL and a plain path may come in one answer. The escape in the first is decoded when
  // its name is read: a%20b.png becomes "a b.png".
  PresentSpec shown = answer({PresentResult::Paths{{"file:///tmp/a%20b.png", "/tmp/c.png"}}});
  EXPECT_EQ(shown, (PresentSpec{PresentSpec::OpenPanel{"Photos", true, {"png"}}}));
  ASSERT_TRUE(many && many->size() == 2);
  EXPECT_EQ((*many)[0].file_name(), "a b.png");

  std::optional<std::optional<FileUrl>> one;
  [[maybe_unused]] auto t4 = await(open_file(), one);
  shown = answer({});
  EXPECT_EQ(shown, (PresentSpec{PresentSpec::OpenPanel{"Open", false, {}}}));
  EXPECT_EQ(one, std::optional<std::optional<FileUrl>>(std::optional<FileUrl>()));
  [[maybe_unused]] auto t5 = await(open_folder(), one);
  shown = answer({PresentResult::Paths{{"/srv/trips"}}});
  EXPECT_EQ(shown, (PresentSpec{PresentSpec::FolderPanel{"Choose Folder"}}));
  EXPECT_EQ(one, std::optional<std::optional<FileUrl>>(FileUrl("/srv/trips")));
}

TEST_F(Dialogs, ANativeConfirmIsShownByTheBackendAndItsAnswerCompletesIt) {
  ASSERT_EQ(present::set_presentation_mode(present::PresentationMode::Native), std::nullopt);
  std::optional<bool> out;
  [[maybe_unused]] auto t = await(Confirm("Leave?", ""), out);
  // In native mode the request reaches the mock through posted work, so the queue runs once before
  // looking for the dialog and once more to deliver the answer to the task.
  mock->run_posted();
  auto shown = mock->pending_presentations();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(mock->answer_presentation(shown[0].id, {PresentResult::Button{1}}));
  mock->run_posted();
  EXPECT_EQ(out, true);
}

TEST_F(Dialogs, SavingStagesPrivatelyWritesTheChoiceWholeAndRemovesTheStagedFile) {
  Scratch target;
  const fs::path dest = target.write("trip.json", "old");
  ::chmod(dest.c_str(), 0640);
  std::optional<SaveFile::Output> out;
  [[maybe_unused]] auto t = await(SaveFile("a/b:trip.json", std::string_view("{\"to\":\"Kyoto\"}")), out);
  auto pending = present::pending_presentations();
  ASSERT_EQ(pending.size(), 1u);
  auto spec = std::get<PresentSpec::SavePanel>(present::pending_presentation(pending[0].id)->value);
  // The panel gets the name as given. Only the staged file's name is sanitised: with process id
  // 4242 it would be qiv-save-4242-a_b_trip.json.
  EXPECT_EQ(spec.suggested_name, "a/b:trip.json");
  const fs::path staged = spec.staged_path;
  EXPECT_EQ(staged.filename(), "qiv-save-" + std::to_string(::getpid()) + "-a_b_trip.json");
  // Modes and content are checked before answering, since the staged file is gone afterwards. The
  // file is readable by its owner only, and so is its directory.
  struct stat st {};
  ASSERT_EQ(::stat(staged.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(::stat(staged.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(slurp(staged), "{\"to\":\"Kyoto\"}");

  answer({PresentResult::Paths{{"file://" + dest.string()}}});
  ASSERT_TRUE(out && out->has_value());
  EXPECT_EQ(**out, FileUrl("file://" + dest.string()));
  EXPECT_EQ(slurp(dest), "{\"to\":\"Kyoto\"}");
  // The destination started as 0640 and the staged file as 0600, so this tells kept permissions
  // from copied ones.
  ASSERT_EQ(::stat(dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old permission bits
  EXPECT_FALSE(fs::exists(staged));
}

TEST_F(Dialogs, AFailedOrCancelledSaveLeavesTheDestinationAndNoStagedFile) {
  Scratch target;
  {
    // A destination that cannot be replaced (a directory with a file in it).
    const fs::path dir = target.dir / "trips";
    fs::create_directory(dir);
    std::ofstream(dir / "kept") << "1";
    // The layers tell the outcomes apart: empty while the dialog is open, an error when saving
    // failed, success without a URL after a cancel, and success with a URL after a save.
    std::optional<SaveFile::Output> out;
    [[maybe_unused]] auto t = await(SaveFile("trips", std::string_view("new")), out);
    auto staged = std::get<PresentSpec::SavePanel>(answer({PresentResult::Paths{{dir.string()}}}).value).staged_path;
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(out->has_value());
    EXPECT_EQ(slurp(dir / "kept"), "1");
    EXPECT_FALSE(fs::exists(staged));
  }
  const fs::path dest = target.write("trip.json", "old");
  std::optional<SaveFile::Output> out;
  ::chmod(target.dir.c_str(), 0500);  // read-only: no temporary file beside the target
  // (A user that ignores permissions, root in a container, has only the directory case above.)
  if (::access(target.dir.c_str(), W_OK) != 0) {
    [[maybe_unused]] auto t = await(SaveFile("trip.json", std::string_view("new")), out);
    auto staged = std::get<PresentSpec::SavePanel>(answer({PresentResult::Paths{{dest.string()}}}).value).staged_path;
    ASSERT_TRUE(out.has_value());
    ASSERT_FALSE(out->has_value());
    EXPECT_EQ(out->error().code, std::make_error_code(std::errc::permission_denied)) << out->error().message;
    // The file itself can still be written by its owner. Unchanged content therefore shows that
    // saving does not fall back to overwriting in place.
    EXPECT_EQ(slurp(dest), "old");
    EXPECT_FALSE(fs::exists(staged));
  }

  [[maybe_unused]] auto t2 = await(SaveFile("trip.json", std::string_view("new")), out);
  auto staged = std::get<PresentSpec::SavePanel>(answer({}).value).staged_path;
  EXPECT_EQ(out, SaveFile::Output(std::optional<FileUrl>()));
  EXPECT_FALSE(fs::exists(staged));

  // A location with no local path is an error, not the file.
  [[maybe_unused]] auto t3 = await(SaveFile("trip.json", std::string_view("new")), out);
  answer({PresentResult::Paths{{"content://media/1"}}});
  ASSERT_FALSE(out->has_value());
  EXPECT_EQ(out->error().message, kContentUriRefused);
}

TEST_F(Dialogs, PickingTheStagedFileItselfCopiesNothingAndKeepsIt) {
  std::optional<SaveFile::Output> out;
  [[maybe_unused]] auto t = await(SaveFile("notes.txt", std::string_view("kept")), out);
  auto pending = present::pending_presentations();
  ASSERT_EQ(pending.size(), 1u);
  fs::path staged = std::get<PresentSpec::SavePanel>(present::pending_presentation(pending[0].id)->value).staged_path;
  // The same path spelled differently.
  answer({PresentResult::Paths{{(staged.parent_path() / "." / staged.filename()).string()}}});
  ASSERT_TRUE(out && out->has_value());
  // Saving normally ends by removing the staged file. Here that file is the user's choice, so it
  // has to be recognised despite the extra "." in its path, or the result would be deleted.
  EXPECT_EQ(slurp(staged), "kept");
}

TEST_F(Dialogs, ADroppedSaveRemovesItsStagedFile) {
  std::optional<SaveFile::Output> out;
  [[maybe_unused]] auto t = await(SaveFile("notes.txt", std::string_view("x")), out);
  auto pending = present::pending_presentations();
  ASSERT_EQ(pending.size(), 1u);
  fs::path staged = std::get<PresentSpec::SavePanel>(present::pending_presentation(pending[0].id)->value).staged_path;
  ASSERT_TRUE(fs::exists(staged));
  // Nothing posted is run after the abort, so both the removal of the file and the withdrawal of
  // the panel must happen within the call.
  t.abort();
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_TRUE(present::pending_presentations().empty());
}

// ---- files

TEST(Files, SanitizedNames) {
  // Letters and digits of any script stay, along with dots and dashes, while separators, spaces
  // and symbols become underscores. Each invalid byte gives its own underscore, so two bad bytes
  // give two. An empty name gets a fixed one. The last input passes its length because it contains
  // a NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b:c?.txt", "a_b_c_.txt"},
      {"", "untitled"},
      {"Été 2024", "Été_2024"},
      {"٢٠٢٤-رحلة.json", "٢٠٢٤-رحلة.json"},  // Arabic letters and digits stay
      {"東京 ✈", "東京__"},                  // a symbol is not a letter
      {"..", ".."},
      {std::string("bad\xff\xfe.txt"), "bad__.txt"},  // not UTF-8
      {std::string("a\0b", 3), "a_b"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitize_name(in), want) << in;
}

TEST(Files, FileNamesAndLocalPaths) {
  // A trailing slash is ignored, backslashes separate like slashes, and a root or an empty string
  // has no name.
  const std::pair<std::string, std::optional<std::string>> names[] = {
      {"file:///tmp/dir/", "dir"},
      {"/", std::nullopt},
      {"file:///tmp/a%20b.txt", "a b.txt"},
      {"C:\\trips\\kyoto.json", "kyoto.json"},
      {"notes.txt", "notes.txt"},
      {"", std::nullopt},
  };
  for (const auto& [in, want] : names) EXPECT_EQ(FileUrl(in).file_name(), want) << in;

  EXPECT_EQ(FileUrl("file:///tmp/a%20b").local_path(), fs::path("/tmp/a b"));
  EXPECT_EQ(FileUrl("/srv/x").local_path(), fs::path("/srv/x"));
  auto content = FileUrl("content://media/1").local_path();
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error().message, "content:// URIs are not directly readable");
  EXPECT_FALSE(FileUrl("content://media/1").read());
  EXPECT_FALSE(FileUrl("file://elsewhere/tmp/x").local_path());  // another host
}

TEST(Files, BoundedReading) {
  Scratch s;
  const fs::path ten = s.write("ten", "0123456789");
  const fs::path eleven = s.write("eleven", "0123456789A");
  // The bound is inclusive: 10 bytes fit a limit of 10 and 11 do not. A limit of 0 accepts only an
  // empty file. Too much data is an error, never a shortened result.
  struct Case {
    fs::path path;
    std::size_t max;
    std::optional<std::string> bytes;  // none: file too large
  } cases[] = {
      {ten, 10, "0123456789"}, {eleven, 10, std::nullopt}, {ten, 0, std::nullopt}, {s.write("empty", ""), 0, ""},
  };
  for (const auto& c : cases) {
    auto r = FileUrl::from_path(c.path).read_bounded(c.max);
    if (c.bytes) {
      ASSERT_TRUE(r) << c.path;
      EXPECT_EQ(std::string(r->begin(), r->end()), *c.bytes);
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().code, std::make_error_code(std::errc::file_too_large));
    }
  }
  // A special file whose size says 0 but which never ends stops at the bound.
  auto zero = FileUrl("/dev/zero").read_bounded(16);
  ASSERT_FALSE(zero);
  // A FIFO is refused before reading (a blocking open or read would hang).
  const fs::path fifo = s.dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = FileUrl::from_path(fifo).read_bounded(16);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, std::make_error_code(std::errc::invalid_argument));
  EXPECT_FALSE(FileUrl::from_path(s.dir).read());
  EXPECT_FALSE(FileUrl::from_path(s.dir / "missing").read());
}

TEST(Files, TextMustBeUtf8AndBookmarksNameAnExistingFile) {
  Scratch s;
  EXPECT_EQ(FileUrl::from_path(s.write("ok", "Été")).read_to_string(), "Été");
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so decoding must
  // fail.
  auto bad = FileUrl::from_path(s.write("bad", "\xc3\x28")).read_to_string();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, std::make_error_code(std::errc::illegal_byte_sequence));

  const fs::path file = s.write("kept", "1");
  auto mark = FileUrl("file://" + file.string()).bookmark();
  ASSERT_TRUE(mark);
  EXPECT_EQ(FileUrl::resolve_bookmark(*mark), FileUrl::from_path(file));
  fs::remove(file);
  EXPECT_FALSE(FileUrl::resolve_bookmark(*mark));
  // These bytes spell a path but were not produced by bookmark(), so they must not resolve.
  const std::string junk = "/etc/passwd";
  EXPECT_FALSE(file_access::resolve(std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size())));
}

// ---- commands

class Commands : public PieceFixture {};

TEST_F(Commands, EnabledCheckedAndInvokeFollowTheStateAndTheScope) {
  qiv_reactive::Signal<bool> can(true);
  int runs = 0;
  auto owner = qiv_reactive::Scope::child();
  // Held outside the owner scope, so the command can still be called after that scope is disposed.
  std::optional<Command> save;
  owner.enter([&] {
    save = Command("Save", [&] { ++runs; }).enabled(can).checked([] { return true; });
  });
  EXPECT_TRUE(save->is_enabled());
  EXPECT_EQ(save->is_checked(), true);
  save->invoke();
  can.set(false);
  save->invoke();
  EXPECT_EQ(runs, 1);
  // Enabled again before disposal, so the false that follows can come only from the scope's end
  // and not from the signal.
  can.set(true);
  owner.dispose();
  EXPECT_FALSE(save->is_enabled());
  EXPECT_EQ(save->is_checked(), std::nullopt);
  save->invoke();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Command("Plain", [] {}).is_checked(), std::nullopt);
}

TEST_F(Commands, TheButtonFollowsEnabledAndInvokes) {
  qiv_reactive::Signal<bool> can(false);
  int runs = 0;
  Command cmd = scope.enter([&] { return Command("Save", [&] { ++runs; }).enabled(can); });
  RNode b = build(cmd.button());
  // Searches from the newest patch back for one that sets enabled, because patches may leave
  // fields out. Without one the build props decide, and an unset value there counts as enabled.
  auto enabled = [&] {
    const MockView* v = view(b);
    for (auto it = v->patches.rbegin(); it != v->patches.rend(); ++it)
      if (auto* p = it->get<qiv_spec::props::ButtonPatch>(); p && p->enabled) return *p->enabled;
    return v->props.get<qiv_spec::props::ButtonPatch>()->enabled.value_or(true);
  };
  EXPECT_FALSE(enabled());
  can.set(true);
  qiv_reactive::flush_sync();
  EXPECT_TRUE(enabled());
  EXPECT_EQ(view(b)->props.get<qiv_spec::props::ButtonPatch>()->title, "Save");
  mock->emit(qiv_core::to_node_id(b), qiv_spec::ev::Activate{});
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace qiv_pieces
