/*
 * Turns the JSON text of a call into typed values, or into one sentence that says what did not
 * match. The text is parsed into a document first; the readers then test a value's JSON type
 * before converting it, so the string "5" is refused where a number is expected. RecordReader
 * applies them field by field and keeps the first error until the record is finished.
 */
#include "commands/json_arguments.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace qb {

using nlohmann::json;

Result<JsonDocument> parse_arguments(std::string_view text) {
  // A call without arguments thus reads as null: an optional takes it as no value, while a record
  // fails with "invalid type: null, expected an object".
  if (text.empty()) return JsonDocument::parse("null");
  auto document = JsonDocument::parse(text);
  if (document) return document;
  std::string_view sentence = document.error();
  // The JSON library starts its messages with a tag, as in "[json.exception.parse_error.101] parse
  // error at ..."; only the part after the first "] " is kept. A message without that tag passes
  // whole.
  if (auto end_of_tag = sentence.find("] "); sentence.starts_with("[json.exception") && end_of_tag != sentence.npos) {
    sentence.remove_prefix(end_of_tag + 2);
  }
  return fail(std::string(sentence));
}

namespace {

// Booleans and numbers are quoted with their value, but strings, lists and objects only by kind,
// so their contents do not reach the error sentence.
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
  // The parser stores integers without a minus sign as unsigned. For 32 bits, 4294967295 is
  // accepted and 4294967296 is an invalid value; 1.0 is stored as floating point and so has the
  // wrong type, although it is whole.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<Unsigned>::max()) return static_cast<Unsigned>(number);
    return fail(fmt::format("invalid value: integer `{}`, expected {}", number, expected));
  }
  // is_number_integer() is also true for unsigned values, so this test must come second. Parsed
  // text gets here only with a minus sign, such as -1.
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
  // The comparison is made in double, before narrowing, because converting a double beyond the
  // float range is undefined. 1e39 is refused here; 0.1 passes and is rounded to the nearest
  // float.
  if (std::fabs(number) > std::numeric_limits<float>::max()) {
    return fail(fmt::format("invalid value: {}, expected a number within the 32-bit range", kind_of(value)));
  }
  return static_cast<float>(number);
}

// The reader keeps references, so both arguments must outlive it. The value must be the object
// inside the document, not a copy, since repeated keys are recorded by object address.
RecordReader::RecordReader(const json& value, const JsonDocument& document) : value_(value), document_(document) {
  if (!value.is_object()) {
    error_ = fail(invalid_type(value, "an object"));
  } else if (auto repeated = document.first_duplicate_key(value)) {
    error_ = fail(fmt::format("duplicate field `{}`", *repeated));
  }
}

// Null means the key is absent. A key that holds JSON null gives a pointer to that null value,
// which is how required() tells the two apart.
const json* RecordReader::find(std::string_view key) const {
  auto found = value_.find(key);
  return found == value_.end() ? nullptr : &*found;
}

}  // namespace qb
