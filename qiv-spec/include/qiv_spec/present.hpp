#pragma once
// What the engine asks a backend to present (alerts, prompts, file panels) and the answers.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qiv_spec {

struct PresentSpec {
  // 0: an alert with buttons (index 1 is the confirming button of a two-button alert).
  struct Alert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    bool operator==(const Alert&) const = default;
  };
  // 1: a text prompt.
  struct Prompt {
    std::string title;
    std::string message;
    std::string initial;
    bool operator==(const Prompt&) const = default;
  };
  // 2: an open panel.
  struct OpenPanel {
    std::string title;
    bool multiple = false;
    std::vector<std::string> extensions;  // empty: any file
    bool operator==(const OpenPanel&) const = default;
  };
  // 3: a folder panel.
  struct FolderPanel {
    std::string title;
    bool operator==(const FolderPanel&) const = default;
  };
  // 4: a save panel for an already staged file.
  struct SavePanel {
    std::string suggested_name;
    std::string staged_path;
    bool operator==(const SavePanel&) const = default;
  };

  std::variant<Alert, Prompt, OpenPanel, FolderPanel, SavePanel> value;
  bool operator==(const PresentSpec&) const = default;
};

struct PresentResult {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Button {
    std::uint32_t index = 0;
    bool operator==(const Button&) const = default;
  };
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Paths {
    std::vector<std::string> paths;  // file URLs or paths as the panel returned them
    bool operator==(const Paths&) const = default;
  };

  std::variant<None, Button, Text, Paths> value;
  bool operator==(const PresentResult&) const = default;
};

}  // namespace qiv_spec
