/*
 * Describes conformance cases through chained setters and keeps a process-wide registry of the
 * functions that declare them. RegisterTest objects fill the registry, and cases or case_named
 * later call the declaring functions, so each request builds fresh Case values. The registry is
 * locked only while it is changed or copied, so those functions run without the lock. Names come
 * from the registered paths and should be unique, which validate_registry checks.
 */
#include <algorithm>
#include <map>
#include <mutex>

#include "qiv_core/conformance.hpp"

namespace qiv_core::conformance {

// Returns a reference to the same temporary, so the chain must be stored as a value within its own
// expression. Use add for an Action that has a name.
Action&& Action::with(std::string key, ActionValue value) && {
  fields.emplace_back(std::move(key), std::move(value));
  return std::move(*this);
}

Action& Action::add(std::string key, ActionValue value) & {
  fields.emplace_back(std::move(key), std::move(value));
  return *this;
}

// With repeated keys the first one wins. The pointer leads into fields, so adding another field
// may invalidate it.
const ActionValue* Action::field(std::string_view key) const {
  for (const auto& [k, v] : fields)
    if (k == key) return &v;
  return nullptr;
}

// make_case calls this last, so a name set by a declaring function is replaced by the one from its
// path.
Case&& Case::named(std::string name) && {
  name_ = std::move(name);
  return std::move(*this);
}
Case&& Case::headless() && {
  kind_ = CaseKind::Headless;
  return std::move(*this);
}
Case&& Case::gui() && {
  kind_ = CaseKind::Gui;
  return std::move(*this);
}
Case&& Case::require(qiv_spec::Cap cap) && {
  required_.push_back(cap);
  return std::move(*this);
}
Case&& Case::requires_support(std::string name, std::function<qiv_spec::Support()> probe) && {
  support_.push_back({std::move(name), std::move(probe)});
  return std::move(*this);
}
// The proves setters share one list, and the prefix keeps a duty and a kind of the same name
// apart.
Case&& Case::proves_cap(qiv_spec::Cap cap) && {
  proves_.push_back("cap:" + std::string(qiv_spec::cap_name(cap)));
  return std::move(*this);
}
Case&& Case::proves_duty(std::string duty) && {
  proves_.push_back("duty:" + duty);
  return std::move(*this);
}
Case&& Case::proves_modifier(std::string modifier) && {
  proves_.push_back("modifier:" + modifier);
  return std::move(*this);
}
Case&& Case::proves(std::string kind) && {
  proves_.push_back("kind:" + kind);
  return std::move(*this);
}
// Replaces earlier names, while the proves and require setters add to theirs.
Case&& Case::shots(std::vector<std::string> names) && {
  shots_ = std::move(names);
  return std::move(*this);
}
Case&& Case::build_page(PageFn page) && {
  page_ = std::move(page);
  return std::move(*this);
}
Case&& Case::run_body(Body body) && {
  body_ = std::move(body);
  return std::move(*this);
}

// Probes run now, in the order they were added, and stop at the first unsupported one. An empty
// probe counts as supported. Capabilities given to require are not looked at here.
std::optional<std::string> Case::missing_support() const {
  for (const auto& r : support_)
    if (r.probe && r.probe() == qiv_spec::Support::Unsupported) return r.name;
  return std::nullopt;
}

// ---- registry

namespace {

struct Registry {
  std::mutex lock;
  std::vector<TestFn> tests;
};
Registry& registry_state() {
  // Never deleted, so it also stays usable while other static objects are being destroyed.
  static Registry* r = new Registry();  // filled by static initialisers of any order
  return *r;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// Keeps what follows the last "::", so "suite::group::resize" is named "resize". A path without a
// separator is used whole.
std::string TestFn::name() const {
  auto sep = path.rfind("::");
  return trim(sep == std::string::npos ? std::string_view(path) : std::string_view(path).substr(sep + 2));
}

Case TestFn::make_case() const {
  Case c = declare ? declare() : Case();
  return std::move(c).named(name());
}

void register_test(TestFn test) {
  auto& r = registry_state();
  std::lock_guard guard(r.lock);
  r.tests.push_back(std::move(test));
}

std::vector<TestFn> tests() {
  auto& r = registry_state();
  std::lock_guard guard(r.lock);
  // Copied under the lock, so callers may run declaring functions, even ones that register more
  // tests, without a deadlock.
  return r.tests;
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const auto& t : tests()) out.push_back(t.make_case());
  // Registration order can vary between builds, and sorting by name makes the list steady. Equal
  // names keep their registration order.
  std::stable_sort(out.begin(), out.end(), [](const Case& a, const Case& b) { return a.name() < b.name(); });
  return out;
}

std::optional<Case> case_named(std::string_view name) {
  // Only the matching function is called. With duplicate names the first registered one wins.
  for (const auto& t : tests())
    if (t.name() == name) return t.make_case();
  return std::nullopt;
}

RegisterTest::RegisterTest(std::string_view path, std::function<Case()> declare) {
  register_test(TestFn{std::string(path), std::move(declare)});
}

namespace registry {

std::vector<TestFn> compiled_tests() { return tests(); }

std::optional<std::string> validate_registry() { return validate_registry(tests()); }

std::optional<std::string> validate_registry(const std::vector<TestFn>& list) {
  std::map<std::string, int> seen;
  for (const auto& t : list) {
    // Names are compared without their path, so "a::resize" and "b::resize" collide. Returns at
    // the first name seen a second time, so further duplicates show up only after that one is
    // renamed.
    if (++seen[t.name()] == 2)
      return "duplicate test name \"" + t.name() + "\": two registered test functions carry it — rename one";
  }
  return std::nullopt;
}

}  // namespace registry

}  // namespace qiv_core::conformance
