#pragma once
// Presentations: what the engine asks a backend to show (alerts, prompts, file panels) and the
// answer the backend reports with a Presented event. The id is the engine's presentation id;
// the backend copies it into the result so the engine can find the waiting request.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qiv_spec {

// Variant 0: an alert; the answer is the index of the chosen button.
struct AlertSpec {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;  // in display order; index 1 confirms a two-button alert
  bool operator==(const AlertSpec&) const = default;
};
// Variant 1: a text prompt; the answer is the text, or nothing when cancelled.
struct PromptSpec {
  std::string title;
  std::string message;
  std::string initial_text;
  bool operator==(const PromptSpec&) const = default;
};
// Variant 2: an open panel; the answer is the chosen paths.
struct OpenPanelSpec {
  std::string title;
  bool multiple = false;
  std::vector<std::string> extensions;  // empty accepts every file
  std::optional<std::string> directory;
  bool operator==(const OpenPanelSpec&) const = default;
};
// Variant 3: a folder panel.
struct FolderPanelSpec {
  std::string title;
  std::optional<std::string> directory;
  bool operator==(const FolderPanelSpec&) const = default;
};
// Variant 4: a save panel; `staged_path` is the file already written with the data.
struct SavePanelSpec {
  std::string title;
  std::string suggested_name;
  std::string staged_path;
  bool operator==(const SavePanelSpec&) const = default;
};

struct PresentSpec {
  std::uint64_t id = 0;
  std::variant<AlertSpec, PromptSpec, OpenPanelSpec, FolderPanelSpec, SavePanelSpec> kind;

  // "alert", "prompt", "open", "folder", "save": what automation reports as the pending kind.
  const char* kind_name() const;
  // The title of whichever variant is held.
  const std::string& title() const;

  bool operator==(const PresentSpec&) const = default;
};

struct PresentNone {
  bool operator==(const PresentNone&) const = default;
};
struct PresentButton {
  std::size_t index = 0;
  bool operator==(const PresentButton&) const = default;
};
struct PresentText {
  std::string text;
  bool operator==(const PresentText&) const = default;
};
struct PresentPaths {
  std::vector<std::string> paths;
  bool operator==(const PresentPaths&) const = default;
};

struct PresentResult {
  std::uint64_t id = 0;
  // None means cancelled (or an alert closed without a button).
  std::variant<PresentNone, PresentButton, PresentText, PresentPaths> value;

  bool operator==(const PresentResult&) const = default;
};

}  // namespace qiv_spec
