#pragma once
// Reading command arguments from the JSON text of a call. The document remembers every key that
// an object repeats (the JSON library would silently keep one of them), so that records can
// refuse a duplicated field. JsonRead<T> turns one JSON value into T or a description of the
// mismatch ("invalid type: string, expected a boolean").

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace qb {

class JsonDocument {
 public:
  // Empty text is the document `null`. The error describes the first syntax fault.
  static Result<JsonDocument> parse(std::string_view text);

  // Never copied: the duplicate records name objects by their address in this document.
  JsonDocument(JsonDocument&&) = default;
  JsonDocument& operator=(JsonDocument&&) = default;
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  const nlohmann::json& root() const { return root_; }
  // The first key that `object` holds more than once.
  std::optional<std::string_view> first_duplicate_key(const nlohmann::json& object) const;
  bool repeats_key(const nlohmann::json& object, std::string_view key) const;

 private:
  friend class JsonDocumentBuilder;
  JsonDocument() = default;

  nlohmann::json root_;
  // Values of repeated keys stay alive, so no object address is reused while duplicates_ names it.
  std::deque<nlohmann::json> discarded_;
  std::unordered_map<const nlohmann::json::object_t*, std::vector<std::string>> duplicates_;
};

// "invalid type: {kind of value}, expected {expected}".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

template <class T>
struct JsonRead;

template <>
struct JsonRead<bool> {
  static Result<bool> read(const nlohmann::json& value, const JsonDocument& document);
};
template <>
struct JsonRead<std::string> {
  static Result<std::string> read(const nlohmann::json& value, const JsonDocument& document);
};
template <>
struct JsonRead<std::uint32_t> {
  static Result<std::uint32_t> read(const nlohmann::json& value, const JsonDocument& document);
};
template <>
struct JsonRead<std::uint64_t> {
  static Result<std::uint64_t> read(const nlohmann::json& value, const JsonDocument& document);
};
template <>
struct JsonRead<float> {
  static Result<float> read(const nlohmann::json& value, const JsonDocument& document);
};

// null gives no value.
template <class T>
struct JsonRead<std::optional<T>> {
  static Result<std::optional<T>> read(const nlohmann::json& value, const JsonDocument& document) {
    if (value.is_null()) return std::optional<T>();
    auto inner = JsonRead<T>::read(value, document);
    if (!inner) return std::move(inner).take_error();
    return std::optional<T>(std::move(inner).value());
  }
};

template <class T>
struct JsonRead<std::vector<T>> {
  static Result<std::vector<T>> read(const nlohmann::json& value, const JsonDocument& document) {
    if (!value.is_array()) return fail(invalid_type(value, "a list"));
    std::vector<T> items;
    items.reserve(value.size());
    for (const auto& element : value) {
      auto item = JsonRead<T>::read(element, document);
      if (!item) return std::move(item).take_error();
      items.push_back(std::move(item).value());
    }
    return items;
  }
};

// Reads the fields of one record in order; the first fault ends the reading. A value that is
// not an object, or that repeats any key, fails before any field is read. Keys the record does
// not name are ignored.
class RecordReader {
 public:
  RecordReader(const nlohmann::json& value, const JsonDocument& document);

  // Absent fails with "missing field `key`".
  template <class T>
  void required(std::string_view key, T& field) {
    if (error_) return;
    const nlohmann::json* member = find(key);
    if (!member) {
      error_ = fail("missing field `" + std::string(key) + "`");
      return;
    }
    assign(key, *member, field);
  }

  // Absent and null give no value.
  template <class T>
  void optional(std::string_view key, std::optional<T>& field) {
    if (error_) return;
    if (const nlohmann::json* member = find(key)) assign(key, *member, field);
  }

  // Absent keeps the field's default.
  template <class T>
  void defaulted(std::string_view key, T& field) {
    if (error_) return;
    if (const nlohmann::json* member = find(key)) assign(key, *member, field);
  }

  template <class T>
  Result<T> finish(T record) {
    if (error_) return std::move(*error_);
    return record;
  }

 private:
  const nlohmann::json* find(std::string_view key) const;

  template <class T>
  void assign(std::string_view key, const nlohmann::json& member, T& field) {
    auto value = JsonRead<T>::read(member, document_);
    if (!value) {
      error_ = fail(value.error() + " in field `" + std::string(key) + "`");
      return;
    }
    field = std::move(value).value();
  }

  const nlohmann::json& value_;
  const JsonDocument& document_;
  std::optional<Error> error_;
};

}  // namespace qb
