#pragma once
// The one strict reader of JSON text. The JSON library's own reader silently keeps one value of a
// key that an object repeats; this one remembers every repeated key, so that a reader of records
// can refuse it, or ends the reading at the first one. A syntax fault is the library's sentence,
// "[json.exception.parse_error.N] " tag included; callers word it their own way.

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
  // Every repeated key is noted; the first value of the key stays in the document.
  static Result<JsonDocument> parse(std::string_view text);
  // The first repeated key ends the reading with the sentence `repeated(key)`.
  static Result<JsonDocument> parse_refusing_repeats(std::string_view text,
                                                     std::string (*repeated)(std::string_view key));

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

}  // namespace qb
