// JsonProperty: one member of a wire record of the configuration client,
// the member's JSON key name beside its value. The record's constructor
// names the key once; copies and moves carry it along unchanged (a move
// moves only the value, so a moved-from record still encodes under its keys).
#pragma once

#include <string>
#include <utility>

namespace konfa {

template <typename T>
class JsonProperty {
 public:
  explicit JsonProperty(std::string key) : key_(std::move(key)), value() {}
  JsonProperty(std::string key, T initial) : key_(std::move(key)), value(std::move(initial)) {}

  JsonProperty(const JsonProperty&) = default;
  JsonProperty(JsonProperty&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
      : key_(other.key_), value(std::move(other.value)) {}
  JsonProperty& operator=(const JsonProperty&) = default;
  JsonProperty& operator=(JsonProperty&& other) noexcept(std::is_nothrow_move_assignable_v<T>) {
    if (this != &other) {
      key_ = other.key_;
      value = std::move(other.value);
    }
    return *this;
  }
  ~JsonProperty() = default;

  const std::string& key() const { return key_; }

 private:
  std::string key_;

 public:
  T value;
};

}  // namespace konfa
