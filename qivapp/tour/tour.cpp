// Drives Qiv Travel's test build (qivapp-test) over the automation protocol: starts it with a
// private port and token, runs its in-process cases with run_tests, and reads the report.
//
//   qivapp-tour check APP          every case, in an English launch and then an Arabic one
//                                  (right to left); non-zero when a case fails
//   qivapp-tour tour APP OUTDIR    the guided tour: one PNG per stop and a contact sheet of
//                                  them all, whose path is printed last
//
// Sections: the application process · run_tests · check · tour and contact sheet.
#include <cairo.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qiv_process/base64.hpp"
#include "qiv_script/client.hpp"
#include "qiv_script_protocol/step.hpp"

namespace {

namespace fs = std::filesystem;
using qiv_script_protocol::Reply;
using qiv_script_protocol::Step;

// ---- the application process

std::uint16_t free_port() {
  // Binding to port 0 makes the system choose an unused port, and getsockname() reads back which
  // one. The socket is closed before returning so that the application can bind the number itself.
  // A failure at any step gives 0.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  std::uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

// Turns 16 random bytes into 32 hex digits, high half first: the byte 0xaf becomes "af".
std::string random_token() {
  std::ifstream in("/dev/urandom", std::ios::binary);
  std::string token;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    unsigned char c = static_cast<unsigned char>(in.get());
    token += kHex[c >> 4];
    token += kHex[c & 15];
  }
  return token;
}

// Owns one running application and the connection to it. The child process ends with this object,
// so whoever holds it decides how long the application runs.
struct App {
  // Positive only while there is a child still to be reaped. It must go back to -1 once waitpid()
  // has collected the child, because the system may give the number to another process.
  pid_t pid = -1;
  std::uint16_t port = 0;
  std::string token;
  std::unique_ptr<qiv_script::Client> client;

  // Needs a connected client, which start() guarantees for every App it returns.
  Reply step(const Step& s) { return client->step(token, s); }

  ~App() {
    // Also protects the machine: kill() with -1 would signal every process the user may signal,
    // and with 0 the whole process group.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Gives the application 50 waits of 100 ms, about 5 seconds, to close by itself. After that it
    // is killed, and the blocking waitpid() collects it so that no zombie remains.
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// Starts the application with the automation server on a free port; extra environment
// entries are NAME=VALUE. None when it does not answer within a minute.
std::unique_ptr<App> start(const std::string& program, const std::vector<std::string>& env, const fs::path& data) {
  auto app = std::make_unique<App>();
  // Port and token are chosen before the fork, so parent and child both know them without any
  // further exchange.
  app->port = free_port();
  app->token = random_token();
  app->pid = fork();
  // From here to _exit() only the child runs. Its environment is changed after the fork, which
  // leaves the tour's own environment as it was for the next launch.
  if (app->pid == 0) {
    setenv("QIVSCRIPT_PORT", std::to_string(app->port).c_str(), 1);
    setenv("QIVSCRIPT_TOKEN", app->token.c_str(), 1);
    setenv("QIV_DATA_DIR", data.c_str(), 1);  // no remembered window frame
    // putenv() keeps the pointer it is given, so each entry needs a copy that is not freed; exec
    // then replaces the whole memory image.
    for (const auto& e : env) putenv(strdup(e.c_str()));
    // Silences the application's stderr unless QIVAPP_TOUR_VERBOSE is set, whatever its value. Its
    // stdout is left alone.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0 && !std::getenv("QIVAPP_TOUR_VERBOSE")) dup2(null, STDERR_FILENO);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec failed. _exit() skips the exit handlers and buffered output inherited
    // from the parent, and 127 is the shell's usual code for a command that cannot be run.
    _exit(127);
  }
  // 600 rounds with a pause of 100 ms make up the minute; time spent connecting or waiting for a
  // reply comes on top.
  for (int i = 0; i < 600; ++i) {
    if ((app->client = qiv_script::Client::connect(app->port))) {
      // An open port is not enough. The application counts as started once it has answered a
      // wait-for-idle step; otherwise the connection is dropped and made anew in the next round.
      if (app->step(Step{Step::WaitIdle{}}).ok) return app;
      app->client.reset();
    }
    // Stops early when the child has already exited. This call has reaped it, so the pid is
    // cleared to keep the destructor from signalling it.
    if (waitpid(app->pid, nullptr, WNOHANG) == app->pid) {
      app->pid = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "qivapp-tour: %s did not answer on port %u\n", program.c_str(), app->port);
  // Returning without the App destroys it, which also ends a child that is running but did not
  // answer.
  return nullptr;
}

// ---- run_tests

// Polls run_tests until the report comes (each poll waits up to 30 s in the application).
std::optional<nlohmann::json> run_tests(App& app, std::vector<std::string> filter) {
  // Screenshots are requested only for failing cases by this policy; the step is built once and
  // sent unchanged on every poll.
  Step::RunTests run{std::move(filter), qiv_script_protocol::ShotPolicy::OnFailure, 30.0, 120.0};
  for (int polls = 0; polls < 200; ++polls) {
    Reply r = app.step(Step{run});
    if (r.ok && r.data) return nlohmann::json::parse(r.data->text);
    // A retryable reply means that the report is not ready yet, so the loop asks again. Any other
    // failure is final and is printed with the application's own message.
    if (!r.retryable) {
      std::fprintf(stderr, "qivapp-tour: run_tests: %s\n", r.error.value_or("failed").c_str());
      return std::nullopt;
    }
  }
  std::fprintf(stderr, "qivapp-tour: run_tests never finished\n");
  return std::nullopt;
}

// Prints each outcome; counts the failures.
int report(const nlohmann::json& r, const char* launch) {
  // Only the verdict "fail" counts, so a skipped case is printed but does not make the run fail.
  int failed = 0;
  for (const auto& t : r["tests"]) {
    const std::string verdict = t["verdict"];
    // Takes the message if there is one, then the reason, and otherwise prints an empty
    // explanation.
    std::string why = t["message"].is_string() ? t["message"].get<std::string>()
                      : t["reason"].is_string() ? t["reason"].get<std::string>()
                                                : std::string();
    std::printf("%-5s %-60s %6llu ms  %s (%s)\n", verdict.c_str(), t["name"].get<std::string>().c_str(),
                static_cast<unsigned long long>(t["ms"].get<std::uint64_t>()), why.c_str(), launch);
    if (verdict == "fail") ++failed;
  }
  return failed;
}

// ---- check

int check(const std::string& program) {
  // The process id in the name keeps two checks running at the same time out of each other's data;
  // each locale then gets its own folder inside.
  const fs::path data = fs::temp_directory_path() / ("qivapp-tour-" + std::to_string(getpid()));
  int failed = 0, ran = 0;
  // The Arabic layout case skips itself in an English launch, so it needs a second launch with
  // only that case selected.
  for (const auto& [locale, filter] : {std::pair<std::string, std::string>{"en-US", "qivapp_*"},
                                        {"ar", "qivapp_arabic_lays_out_right_to_left"}}) {
    auto app = start(program, {"QIV_LOCALE=" + locale}, data / locale);
    // Exit code 2 means that no result could be obtained, as opposed to 1 for cases that ran and
    // failed.
    if (!app) return 2;
    auto r = run_tests(*app, {filter});
    if (!r) return 2;
    failed += report(*r, locale.c_str());
    ran += static_cast<int>((*r)["tests"].size());
  }
  // Each App lives only inside its loop round, so both applications have ended before their data
  // is deleted.
  fs::remove_all(data);
  std::printf("%d cases, %d failed\n", ran, failed);
  // More than one case must have run. Should the English filter match nothing, the single Arabic
  // case would otherwise be enough to report success.
  return failed == 0 && ran > 1 ? 0 : 1;
}

// ---- tour and contact sheet

struct Stop {
  std::string file;
  std::string caption;
  // The encoded PNG file, not pixels: it is written to disk as it is and decoded only for the
  // contact sheet.
  std::vector<std::uint8_t> png;
};

// The shots a run took, by name.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> shots_of(const nlohmann::json& r) {
  // A shot that does not decode is left out, and tour() then reports it by name as missing.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  for (const auto& s : r["shots"]) {
    auto png = qiv_process::base64::decode(s["png_base64"].get<std::string>());
    if (png) out.emplace_back(s["name"].get<std::string>(), std::move(*png));
  }
  return out;
}

// Cairo calls this repeatedly while decoding. The closure is a pair of the byte buffer and the
// current offset, and the offset moves on with each call. Cairo wants exactly the length it asked
// for, so a short rest is an error: with 100 bytes, offset 96 and length 8, 104 is past the end.
cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
  auto* cursor = static_cast<std::pair<const std::vector<std::uint8_t>*, std::size_t>*>(closure);
  if (cursor->second + length > cursor->first->size()) return CAIRO_STATUS_READ_ERROR;
  std::copy_n(cursor->first->data() + cursor->second, length, data);
  cursor->second += length;
  return CAIRO_STATUS_SUCCESS;
}

// Every stop as a thumbnail with its caption, three to a row.
bool contact_sheet(const std::vector<Stop>& stops, const fs::path& file) {
  // Works in two passes: the first decodes the images and finds the tallest thumbnail, which sets
  // the height of every row; the second draws them. All measures are in pixels.
  constexpr int kColumns = 3, kWidth = 520, kGap = 24, kCaption = 30;
  std::vector<cairo_surface_t*> images;
  int thumb_h = 0;
  for (const auto& s : stops) {
    std::pair<const std::vector<std::uint8_t>*, std::size_t> cursor{&s.png, 0};
    // The cursor can be a local because decoding is finished when this returns. A failure gives an
    // error surface of width 0 instead of null, which is why the sizes are tested before use.
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(read_png, &cursor);
    images.push_back(image);
    int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    // Scaled to the common width, a 1040 by 860 image is 860 * 520 / 1040 = 430 high.
    if (w > 0) thumb_h = std::max(thumb_h, h * kWidth / w);
  }
  // Rounds up, so a partly filled last row still gets its space: 8 stops give (8 + 2) / 3 = 3
  // rows.
  const int rows = (static_cast<int>(stops.size()) + kColumns - 1) / kColumns;
  // Three thumbnails with a gap on each side: 3 * 520 + 4 * 24 = 1656.
  const int width = kColumns * kWidth + (kColumns + 1) * kGap;
  // The extra 40 is room for the heading. With thumbnails 430 high, three rows need 3 * 484 + 24 +
  // 40 = 1516.
  const int height = rows * (thumb_h + kCaption + kGap) + kGap + 40;
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 0.96, 0.96, 0.97);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 20);
  cairo_set_source_rgb(cr, 0.15, 0.15, 0.2);
  cairo_move_to(cr, kGap, 32);
  cairo_show_text(cr, "Qiv Travel: a guided tour");
  cairo_set_font_size(cr, 15);
  for (std::size_t i = 0; i < stops.size(); ++i) {
    // Index 4 is column 1 of row 1. With thumbnails 430 high it lands at x = 24 + 544 = 568 and y
    // = 48 + 484 = 532.
    const int x = kGap + static_cast<int>(i % kColumns) * (kWidth + kGap);
    const int y = 48 + static_cast<int>(i / kColumns) * (thumb_h + kCaption + kGap);
    cairo_surface_t* image = images[i];
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    if (w > 0 && h > 0) {
      // Save and restore limit the move and the scaling to the image; the frame and the caption
      // are drawn in sheet coordinates again.
      cairo_save(cr);
      cairo_translate(cr, x, y);
      const double scale = static_cast<double>(kWidth) / w;
      cairo_scale(cr, scale, scale);
      cairo_set_source_surface(cr, image, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_set_source_rgb(cr, 0.8, 0.8, 0.84);
      cairo_set_line_width(cr, 1);
      // The half-pixel offset centres the one-pixel line on a pixel row, which keeps it sharp
      // instead of spread over two.
      cairo_rectangle(cr, x - 0.5, y - 0.5, kWidth + 1, h * kWidth / w + 1);
      cairo_stroke(cr);
    }
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.25);
    // Measured from the tallest thumbnail, so captions in a row line up even below a shorter
    // image.
    cairo_move_to(cr, x, y + thumb_h + 21);
    cairo_show_text(cr, (std::to_string(i + 1) + ". " + stops[i].caption).c_str());
    cairo_surface_destroy(image);
  }
  cairo_destroy(cr);
  // The drawing context is released first, so the sheet is complete when it is written.
  const bool ok = cairo_surface_write_to_png(sheet, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(sheet);
  return ok;
}

int tour(const std::string& program, const fs::path& out) {
  fs::create_directories(out);
  const fs::path data = out / "data";
  // The stops: the English tour, then the discover page launched in Arabic and in Japanese.
  struct Shot {
    // `name` is what the report calls the shot, while `file` is the stem of the PNG written for
    // it; the two differ, as in "02-tokyo" and "tokyo".
    std::string name, file, caption;
  };
  struct Launch {
    std::string locale, filter;
    std::vector<Shot> shots;
  };
  // The language is handed over in the environment at start, so each one needs its own launch.
  // Together they give 6 + 1 + 1 = 8 stops.
  const std::vector<Launch> launches = {
      {"en-US", "qivapp_tour",
       {{"01-discover", "discover", "Discover: 28 cities on the offline world map"},
        {"02-tokyo", "tokyo", "Tokyo, opened by a tap on its marker"},
        {"03-form", "form", "A trip planned on Tokyo's page"},
        {"04-trip", "trip", "The saved trip"},
        {"05-settings", "settings", "Settings: language and appearance"},
        {"06-dark", "dark", "Discover in the dark appearance"}}},
      {"ar", "qivapp_tour_discover", {{"discover", "arabic", "Discover in Arabic, right to left"}}},
      {"ja", "qivapp_tour_discover", {{"discover", "japanese", "Discover in Japanese"}}},
  };
  std::vector<Stop> stops;
  for (const auto& launch : launches) {
    auto app = start(program, {"QIV_LOCALE=" + launch.locale}, data / launch.locale);
    if (!app) return 2;
    auto r = run_tests(*app, {launch.filter});
    if (!r) return 2;
    // The tour stops at the first launch with a failing case, before any of its pictures are
    // written.
    if (report(*r, launch.locale.c_str()) != 0) return 1;
    auto shots = shots_of(*r);
    for (const auto& shot : launch.shots) {
      auto it = std::find_if(shots.begin(), shots.end(), [&](const auto& s) { return s.first == shot.name; });
      if (it == shots.end()) {
        std::fprintf(stderr, "qivapp-tour: no shot %s in the %s launch\n", shot.name.c_str(), launch.locale.c_str());
        return 1;
      }
      // Copies the picture, because the shots belong to this launch and are gone in the next
      // round.
      stops.push_back({shot.file, shot.caption, it->second});
    }
  }
  // Dark last, as the tour tells it.
  std::stable_partition(stops.begin(), stops.end(), [](const Stop& s) { return s.file != "dark"; });
  // The numbers follow the final order, not the names in the report: 01 to 05 run from discover to
  // settings, then come 06-arabic, 07-japanese and 08-dark.
  for (std::size_t i = 0; i < stops.size(); ++i) {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "%02zu-", i + 1);
    const fs::path file = out / (std::string(prefix) + stops[i].file + ".png");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before its path is printed.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stops[i].png.data()),
                                                 static_cast<std::streamsize>(stops[i].png.size()));
    std::printf("%s\n", file.c_str());
  }
  // The data folder lies inside the output folder and is removed so that only pictures remain. The
  // applications using it have already ended with their loop rounds.
  fs::remove_all(data);
  const fs::path sheet = out / "contact-sheet.png";
  if (!contact_sheet(stops, sheet)) return 1;
  std::printf("%s\n", sheet.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // If the application dies during a step, writing to its socket then returns an error instead of
  // ending the tour through SIGPIPE. An ignored signal stays ignored across exec, so the child
  // starts out with it too.
  signal(SIGPIPE, SIG_IGN);
  const std::string mode = argc > 1 ? argv[1] : "";
  // The application needs a display; the check is skipped without one (ctest's skip code).
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "qivapp-tour: no display (run it under xvfb-run)\n");
    // Only check can be reported as skipped; a tour without a display has no pictures to deliver,
    // so that is an error.
    return mode == "check" ? 77 : 2;
  }
  // The argument count must match exactly. Anything else, a missing folder or an extra word
  // included, ends at the usage text and code 2.
  if (mode == "check" && argc == 3) return check(argv[2]);
  if (mode == "tour" && argc == 4) return tour(argv[2], argv[3]);
  std::fprintf(stderr, "usage: qivapp-tour check APP | qivapp-tour tour APP OUTDIR\n");
  return 2;
}
