#include "qiv_core/tree/probe_readers.hpp"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace qiv_core {
namespace {

struct Registry {
  std::shared_mutex lock;
  std::unordered_map<std::type_index, ProbeReader> readers;
  EnablePatchFn make_enable;
  IsEnablePatchFn is_enable;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void register_probe_reader(std::type_index props_type, ProbeReader reader) {
  auto& r = registry();
  std::unique_lock guard(r.lock);
  r.readers[props_type] = std::move(reader);
}

void apply_probe(const qiv_spec::Props& props, NodeProbe& probe) {
  if (props.empty()) return;
  auto& r = registry();
  ProbeReader reader;
  {
    std::shared_lock guard(r.lock);
    auto it = r.readers.find(props.type());
    if (it == r.readers.end()) return;
    reader = it->second;
  }
  reader(props, probe);
}

void set_enable_patches(EnablePatchFn make, IsEnablePatchFn test) {
  auto& r = registry();
  std::unique_lock guard(r.lock);
  r.make_enable = std::move(make);
  r.is_enable = std::move(test);
}

std::optional<qiv_spec::Props> enabled_patch(std::string_view kind, bool enabled) {
  auto& r = registry();
  EnablePatchFn make;
  {
    std::shared_lock guard(r.lock);
    make = r.make_enable;
  }
  return make ? make(kind, enabled) : std::nullopt;
}

bool is_enable_patch(const qiv_spec::Props& props) {
  auto& r = registry();
  IsEnablePatchFn test;
  {
    std::shared_lock guard(r.lock);
    test = r.is_enable;
  }
  return test && test(props);
}

}  // namespace qiv_core
