#pragma once
// Reading an application as a screen reader does, for tests: a private session bus with the
// desktop's accessibility bus on it (at-spi2-core's bus launcher), programs started on it with
// GTK's AT-SPI backend, and their trees walked with the AT-SPI client library.
//
//   auto session = AtspiSession::start();            // none, with a reason, when it cannot run
//   auto app = session->launch({"bin/qiv-gallery"});
//   auto tree = app->walk_until([](auto& t) { return has_name(t, "Save"); });

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;

namespace qiv_toolkit_gtk::atspi_testing {

// One node of the tree as AT-SPI reports it.
struct AtspiNode {
  std::string role;         // AT-SPI role name ("push button", "label", ...)
  std::string name;
  std::string description;
  bool sensitive = false, showing = false, focusable = false, checked = false, expanded = false;
  std::optional<double> value, min, max;
  std::string text;         // the Text interface's content, when it has one
  int depth = 0;
};
using AtspiTree = std::vector<AtspiNode>;

// Names that are a toolkit class ("GtkLabel", "QivFrame"): what GTK answers for an unnamed node.
bool is_class_name(const std::string& name);
// Content nodes (labels, buttons, toggles, fields, tabs, links) named by their class.
std::vector<AtspiNode> class_named_content(const AtspiTree& tree);
const AtspiNode* find(const AtspiTree& tree, const std::string& role, const std::string& name);

class AtspiApp;

// A private session bus and the accessibility bus activated on it; both end when dropped.
struct PrivateBuses {
  int pid = 0;  // the session bus daemon
  std::string session_address, a11y_address;
  std::string runtime_dir;  // private: the bus launcher puts its socket there, never in the user's
  static std::unique_ptr<PrivateBuses> start(std::string& why_not);
  // Ends the accessibility bus alone (its launcher), the session bus staying.
  bool end_accessibility_bus();
  ~PrivateBuses();
};

class AtspiSession {
 public:
  // Starts the buses; none (with `why_not` filled) where the tools or a display are missing.
  static std::unique_ptr<AtspiSession> start(std::string& why_not);
  ~AtspiSession();
  AtspiSession(const AtspiSession&) = delete;
  AtspiSession& operator=(const AtspiSession&) = delete;

  // Runs a program on the buses (GTK_A11Y=atspi), `env` added as NAME=value entries.
  std::unique_ptr<AtspiApp> launch(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

 private:
  AtspiSession() = default;
  std::unique_ptr<PrivateBuses> buses_;
};

// A private directory for the programs' data and snapshots, made once per `prefix` and removed
// when the test program ends ("/nonexistent" when none can be made).
const std::string& test_data_dir(const std::string& prefix);

// Runs a program to its end with `env` added (NAME=value); its exit status, or -1 when it
// was killed or did not end within the limit.
int run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               std::chrono::milliseconds limit);

class AtspiApp {
 public:
  ~AtspiApp();
  AtspiApp(const AtspiApp&) = delete;
  AtspiApp& operator=(const AtspiApp&) = delete;

  // The application's tree, walked again until `done` holds or the time is up (the last walk).
  AtspiTree walk_until(const std::function<bool(const AtspiTree&)>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(20000));
  // Acts on the first node with the role and name: sets its value, or runs its first action.
  bool set_value(const std::string& role, const std::string& name, double value);
  bool do_action(const std::string& role, const std::string& name);
  // The descriptions the application announced since the last call (events of the kind a
  // screen reader presents for its focus).
  std::vector<std::string> take_descriptions();
  bool running() const;

 private:
  friend class AtspiSession;
  AtspiApp() = default;
  AtspiAccessible* application();
  AtspiAccessible* find_accessible(const std::string& role, const std::string& name);
  int pid_ = 0;
  std::string name_;
  struct Listener;
  std::unique_ptr<Listener> listener_;
};

}  // namespace qiv_toolkit_gtk::atspi_testing
