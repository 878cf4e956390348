#pragma once
// Node props as the engine hands them to a backend: one patch record of the node's kind, erased.
// Shared and immutable, so the tree can keep the initial props and hand the same value to
// `realize` without copying the record.

#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace qiv_spec {

class Props {
 public:
  Props() = default;

  template <class T>
  static Props of(T value) {
    Props props;
    props.type_ = &typeid(T);
    props.value_ = std::make_shared<const T>(std::move(value));
    return props;
  }

  bool empty() const { return value_ == nullptr; }
  explicit operator bool() const { return !empty(); }

  template <class T>
  bool is() const {
    return type_ != nullptr && *type_ == typeid(T);
  }
  // The record when it is a T, else null.
  template <class T>
  const T* get() const {
    return is<T>() ? static_cast<const T*>(value_.get()) : nullptr;
  }

  std::type_index type() const { return type_ ? std::type_index(*type_) : std::type_index(typeid(void)); }

 private:
  const std::type_info* type_ = nullptr;
  std::shared_ptr<const void> value_;
};

}  // namespace qiv_spec
