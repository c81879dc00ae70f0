#include "commands/json_arguments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace qb {

using nlohmann::json;

// Builds the document from parser events. Unlike the library's own builder it notes every
// repeated key of an object; the value of a repeated key is kept aside, the first one stays.
class JsonDocumentBuilder final : public nlohmann::json_sax<json> {
 public:
  explicit JsonDocumentBuilder(JsonDocument& document) : document_(document) {}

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
    auto* object = open_values_.back()->get_ptr<json::object_t*>();
    pending_repeat_ = object->contains(key);
    if (pending_repeat_) document_.duplicates_[object].push_back(key);
    pending_key_ = std::move(key);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
    std::string_view text = failure.what();
    if (auto end_of_tag = text.find("] "); text.starts_with("[json.exception") && end_of_tag != text.npos) {
      text.remove_prefix(end_of_tag + 2);
    }
    error_ = std::string(text);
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
    open_values_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_values_.pop_back();
    return true;
  }

  JsonDocument& document_;
  std::vector<json*> open_values_;
  std::string pending_key_;
  bool pending_repeat_ = false;
  std::string error_;
};

Result<JsonDocument> JsonDocument::parse(std::string_view text) {
  JsonDocument document;
  if (text.empty()) return document;
  JsonDocumentBuilder builder(document);
  if (!json::sax_parse(text, &builder)) return fail(builder.error());
  return document;
}

std::optional<std::string_view> JsonDocument::first_duplicate_key(const json& object) const {
  auto found = duplicates_.find(object.get_ptr<const json::object_t*>());
  if (found == duplicates_.end() || found->second.empty()) return std::nullopt;
  return std::string_view(found->second.front());
}

bool JsonDocument::repeats_key(const json& object, std::string_view key) const {
  auto found = duplicates_.find(object.get_ptr<const json::object_t*>());
  if (found == duplicates_.end()) return false;
  return std::find(found->second.begin(), found->second.end(), key) != found->second.end();
}

namespace {

std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    case json::value_t::string: return "string";
    case json::value_t::array: return "list";
    case json::value_t::object: return "object";
    case json::value_t::binary: return "byte string";
    case json::value_t::discarded: break;
  }
  return "nothing";
}

// Whole numbers only, within 0..limit.
template <class Unsigned>
Result<Unsigned> read_unsigned(const json& value, std::string_view expected) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<Unsigned>::max()) return static_cast<Unsigned>(number);
    return fail(fmt::format("invalid value: integer `{}`, expected {}", number, expected));
  }
  if (value.is_number_integer()) {
    return fail(fmt::format("invalid value: integer `{}`, expected {}", value.get<std::int64_t>(), expected));
  }
  return fail(invalid_type(value, expected));
}

}  // namespace

std::string invalid_type(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", kind_of(value), expected);
}

Result<bool> JsonRead<bool>::read(const json& value, const JsonDocument&) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::string> JsonRead<std::string>::read(const json& value, const JsonDocument&) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::uint32_t> JsonRead<std::uint32_t>::read(const json& value, const JsonDocument&) {
  return read_unsigned<std::uint32_t>(value, "an unsigned 32-bit integer");
}

Result<std::uint64_t> JsonRead<std::uint64_t>::read(const json& value, const JsonDocument&) {
  return read_unsigned<std::uint64_t>(value, "an unsigned 64-bit integer");
}

Result<float> JsonRead<float>::read(const json& value, const JsonDocument&) {
  if (!value.is_number()) return fail(invalid_type(value, "a number"));
  const double number = value.get<double>();
  if (std::fabs(number) > std::numeric_limits<float>::max()) {
    return fail(fmt::format("invalid value: {}, expected a number within the 32-bit range", kind_of(value)));
  }
  return static_cast<float>(number);
}

RecordReader::RecordReader(const json& value, const JsonDocument& document) : value_(value), document_(document) {
  if (!value.is_object()) {
    error_ = fail(invalid_type(value, "an object"));
  } else if (auto repeated = document.first_duplicate_key(value)) {
    error_ = fail(fmt::format("duplicate field `{}`", *repeated));
  }
}

const json* RecordReader::find(std::string_view key) const {
  auto found = value_.find(key);
  return found == value_.end() ? nullptr : &*found;
}

}  // namespace qb
