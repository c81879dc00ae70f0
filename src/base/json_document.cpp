/*
 * Reads JSON text into a tree while recording which objects repeat a key. The library's parser
 * sends events to a builder, which keeps a stack of the containers still open and places each new
 * value into the innermost one. Key events decide where the next value goes: into the object, or
 * aside when the key is already there. The lookups afterwards find an object's repeats by the
 * address of its member map.
 */
#include "base/json_document.hpp"

#include <algorithm>
#include <utility>

namespace qb {

using nlohmann::json;

// Builds the document from parser events. Unlike the library's own builder it notes every
// repeated key of an object; the value of a repeated key is kept aside, the first one stays.
class JsonDocumentBuilder final : public nlohmann::json_sax<json> {
 public:
  using RepeatedSentence = std::string (*)(std::string_view key);

  JsonDocumentBuilder(JsonDocument& document, RepeatedSentence refuse_repeat)
      : document_(document), refuse_repeat_(refuse_repeat) {}

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool value) override { return put(json(value)); }
  bool number_integer(number_integer_t value) override { return put(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(json(value)); }
  bool string(string_t& value) override { return put(json(std::move(value))); }
  bool binary(binary_t& value) override { return put(json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    // A key event arrives only while an object is the innermost open container, so the pointer is
    // not null.
    auto* object = open_values_.back()->get_ptr<json::object_t*>();
    pending_repeat_ = object->contains(key);
    if (pending_repeat_ && refuse_repeat_) {
      // Returning false stops the parser, and the stored sentence becomes the error of the whole
      // reading.
      error_ = refuse_repeat_(key);
      return false;
    }
    // Recorded under the member map's heap address, which stays put when the surrounding value is
    // moved, as when an array grows. A key seen three times is noted twice.
    if (pending_repeat_) document_.duplicates_[object].push_back(key);
    pending_key_ = std::move(key);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
    error_ = failure.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Places `value` where the parser stands and answers its address inside the document.
  json* place(json value) {
    if (open_values_.empty()) {
      document_.root_ = std::move(value);
      return &document_.root_;
    }
    json& parent = *open_values_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // For {"a":1,"a":{"b":2}}, 1 stays under "a" and the second object goes to the discarded
    // values. It is still opened there, so "b" lands inside it and not in the outer object.
    if (pending_repeat_) {
      pending_repeat_ = false;
      return &document_.discarded_.emplace_back(std::move(value));
    }
    auto* object = parent.get_ptr<json::object_t*>();
    return &object->emplace(std::move(pending_key_), std::move(value)).first->second;
  }

  bool put(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json container) {
    // The stored address stays valid because the parent receives no further value until this
    // container closes.
    open_values_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_values_.pop_back();
    return true;
  }

  JsonDocument& document_;
  RepeatedSentence refuse_repeat_;
  std::vector<json*> open_values_;
  std::string pending_key_;
  bool pending_repeat_ = false;
  std::string error_;
};

namespace {

Result<JsonDocument> build(JsonDocument document, std::string_view text, JsonDocumentBuilder::RepeatedSentence repeated) {
  JsonDocumentBuilder builder(document, repeated);
  // Covers both ways to stop, a syntax fault and a refused key, since each leaves its sentence in
  // the builder.
  if (!json::sax_parse(text, &builder)) return fail(builder.error());
  return document;
}

}  // namespace

Result<JsonDocument> JsonDocument::parse(std::string_view text) { return build(JsonDocument(), text, nullptr); }

Result<JsonDocument> JsonDocument::parse_refusing_repeats(std::string_view text,
                                                          std::string (*repeated)(std::string_view key)) {
  return build(JsonDocument(), text, repeated);
}

std::optional<std::string_view> JsonDocument::first_duplicate_key(const json& object) const {
  // A value that is not an object gives a null pointer here, which is never recorded, so the
  // answer is none.
  auto found = duplicates_.find(object.get_ptr<const json::object_t*>());
  if (found == duplicates_.end() || found->second.empty()) return std::nullopt;
  return std::string_view(found->second.front());
}

bool JsonDocument::repeats_key(const json& object, std::string_view key) const {
  auto found = duplicates_.find(object.get_ptr<const json::object_t*>());
  if (found == duplicates_.end()) return false;
  return std::find(found->second.begin(), found->second.end(), key) != found->second.end();
}

}  // namespace qb
