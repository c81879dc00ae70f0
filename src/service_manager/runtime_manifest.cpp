/*
 * Turns the bytes of a release manifest into typed structures and decides whether a chosen
 * artifact may be installed. Parsing runs in two stages: a SAX handler builds a JSON document
 * while watching for repeated keys, then field readers check presence, type and range and copy the
 * values out. Choosing the platform's artifact and validating the content are separate calls, made
 * on the parsed result. A manifest that parses can therefore still be refused, for example for its
 * schema version or its client version.
 */
#include "service_manager/runtime_manifest.hpp"

#include <limits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/release_version.hpp"
#include "service_manager/https_url.hpp"

namespace qb {
namespace {

using nlohmann::json;

// Builds the document like the library's own reader, but refuses an object key given twice
// (the library would silently keep the last one).
class StrictDocumentReader final : public nlohmann::json_sax<json> {
 public:
  // Complete only when the parse returned true; after a failure it holds whatever was read up to
  // that point.
  json document;
  // Filled by whichever callback ends the parse by returning false, either for a repeated key or
  // for a syntax error.
  std::string error;

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t&) override { return add(value); }
  bool string(string_t& value) override { return add(value); }
  bool binary(binary_t& value) override { return add(json::binary(value)); }
  bool start_object(std::size_t) override {
    // The new container is placed in its parent first and then pushed, so the values that follow
    // are written straight into their final place.
    open_.push_back(add_container(json::object()));
    return true;
  }
  bool key(string_t& name) override {
    // Only the innermost open object is searched, so the same name may appear in different
    // objects, as "url" does in each artifact. The check comes at the key, before its value could
    // replace the earlier one.
    if (open_.back()->contains(name)) {
      error = fmt::format("duplicate field `{}`", name);
      return false;
    }
    key_ = name;
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    open_.push_back(add_container(json::array()));
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
    error = failure.what();
    return false;
  }

 private:
  // Places a value as the root, under the pending key or at the end of an array, and returns its
  // address there. Scalars take the same path through add, which ignores the address.
  json* add_container(json value) {
    if (open_.empty()) {
      document = std::move(value);
      return &document;
    }
    json& parent = *open_.back();
    // The key is used up here, before a nested object can overwrite it with its own keys, so one
    // pending key is enough for any depth.
    if (parent.is_object()) return &(parent[key_] = std::move(value));
    parent.push_back(std::move(value));
    return &parent.back();
  }
  bool add(json value) {
    add_container(std::move(value));
    return true;
  }

  // The path from the root to the innermost open container. The pointers stay valid because only
  // the innermost one grows: an array that reallocates moves its earlier elements, but those are
  // closed and no longer on this stack.
  std::vector<json*> open_;
  std::string key_;
};

// Describes a value for an error message. Numbers and booleans show their value, while strings,
// arrays and objects give only their kind, so long content stays out of the message.
std::string type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    case json::value_t::string: return "string";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// Reads the fields of one object, naming the key in every error.
class FieldReader {
 public:
  // The object is held by reference and must outlive the reader. The context is appended to the
  // messages as it stands, so it needs its own leading space, or is empty at the top level.
  FieldReader(const json& object, std::string context) : object_(object), context_(std::move(context)) {}

  // The pointer refers into the document and is good only as long as the document is. A key
  // present with the value null counts as found and fails later as a wrong type.
  Result<const json*> field(std::string_view name) const {
    const auto found = object_.find(name);
    if (found == object_.end()) return fail(fmt::format("missing field `{}`{}", name, context_));
    return &*found;
  }

  Result<std::string> text(std::string_view name) const {
    auto value = field(name);
    if (!value) return std::move(value).take_error();
    if (!(*value)->is_string()) return wrong_type(name, **value, "a string");
    return (*value)->get<std::string>();
  }

  // Tells a number outside the range from a value of the wrong kind. With a largest value of 255,
  // both -1 and 300 give "invalid value: integer", while 1.0 and "1" give "invalid type".
  Result<std::uint64_t> unsigned_number(std::string_view name, std::uint64_t largest, std::string_view expected) const {
    auto value = field(name);
    if (!value) return std::move(value).take_error();
    const json& number = **value;
    // The library stores non-negative integers as unsigned, and its integer test accepts both
    // kinds, so this pair of tests singles out the negative ones.
    if (number.is_number_integer() && !number.is_number_unsigned()) {
      return fail(fmt::format("invalid value: integer `{}`, expected {} at `{}`{}", number.get<std::int64_t>(), expected,
                              name, context_));
    }
    if (!number.is_number_unsigned()) return wrong_type(name, number, expected);
    const auto unsigned_value = number.get<std::uint64_t>();
    if (unsigned_value > largest) {
      return fail(fmt::format("invalid value: integer `{}`, expected {} at `{}`{}", unsigned_value, expected, name,
                              context_));
    }
    return unsigned_value;
  }

  Error wrong_type(std::string_view name, const json& value, std::string_view expected) const {
    return fail(fmt::format("invalid type: {}, expected {} at `{}`{}", type_name(value), expected, name, context_));
  }

 private:
  const json& object_;
  std::string context_;
};

// Reads the fields in a fixed order and stops at the first bad one. For a platform key "p", a
// missing size reads "missing field `size` in `artifacts.p`".
Result<ServiceRuntimeArtifact> read_artifact(const json& value, const std::string& platform) {
  const std::string context = fmt::format(" in `artifacts.{}`", platform);
  if (!value.is_object()) {
    return fail(fmt::format("invalid type: {}, expected an artifact object{}", type_name(value), context));
  }
  const FieldReader fields(value, context);
  ServiceRuntimeArtifact artifact;
  auto url = fields.text("url");
  if (!url) return std::move(url).take_error();
  auto sha256 = fields.text("sha256");
  if (!sha256) return std::move(sha256).take_error();
  auto size = fields.unsigned_number("size", std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!size) return std::move(size).take_error();
  auto archive_format = fields.text("archiveFormat");
  if (!archive_format) return std::move(archive_format).take_error();
  return ServiceRuntimeArtifact{std::move(url).value(), std::move(sha256).value(), *size,
                                std::move(archive_format).value()};
}

Result<ServiceRuntimeManifest> read_manifest(const json& document) {
  if (!document.is_object()) {
    return fail(fmt::format("invalid type: {}, expected a manifest object", type_name(document)));
  }
  const FieldReader fields(document, "");
  ServiceRuntimeManifest manifest;
  auto schema_version = fields.unsigned_number("schemaVersion", std::numeric_limits<std::uint8_t>::max(), "u8");
  if (!schema_version) return std::move(schema_version).take_error();
  // The cast loses nothing, because the reader has already refused values above 255.
  manifest.schema_version = static_cast<std::uint8_t>(*schema_version);
  auto version = fields.text("version");
  if (!version) return std::move(version).take_error();
  manifest.version = std::move(version).value();
  auto minimum = fields.text("minimumClientVersion");
  if (!minimum) return std::move(minimum).take_error();
  manifest.minimum_client_version = std::move(minimum).value();
  auto artifacts = fields.field("artifacts");
  if (!artifacts) return std::move(artifacts).take_error();
  if (!(*artifacts)->is_object()) return fields.wrong_type("artifacts", **artifacts, "a map of artifacts");
  // Artifacts for other platforms are read just as strictly, so one malformed entry refuses the
  // whole manifest, even if this platform's entry is sound.
  for (const auto& [platform, value] : (*artifacts)->items()) {
    auto artifact = read_artifact(value, platform);
    if (!artifact) return std::move(artifact).take_error();
    manifest.artifacts.emplace(platform, std::move(artifact).value());
  }
  return manifest;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

Result<ServiceRuntimeManifest> parse_runtime_manifest(std::string_view bytes) {
  StrictDocumentReader reader;
  // The last two arguments demand that the input ends after the document and that comments count
  // as syntax errors.
  const bool parsed = json::sax_parse(bytes.begin(), bytes.end(), &reader, json::input_format_t::json, true, false);
  if (!parsed) return fail(reader.error);
  return read_manifest(reader.document);
}

// The artifact is returned as a copy, so it does not depend on the manifest staying alive.
Result<ServiceRuntimeArtifact> runtime_artifact_for_platform(const ServiceRuntimeManifest& manifest,
                                                             std::string_view platform) {
  const auto found = manifest.artifacts.find(std::string(platform));
  if (found == manifest.artifacts.end()) {
    return fail(fmt::format("No local service runtime is available for {}.", platform));
  }
  return found->second;
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

// Expects the artifact to be one taken from this manifest. The order of the checks decides which
// message appears when several things are wrong, with the schema first because the other fields
// have their meaning only under a known schema.
Result<void> validate_runtime_manifest(const ServiceRuntimeManifest& manifest, const ServiceRuntimeArtifact& artifact,
                                       std::string_view client_version) {
  if (manifest.schema_version != 1) {
    return fail(fmt::format("Unsupported local service manifest schema version {}.", manifest.schema_version));
  }
  // The version later becomes the name of a directory in the store and the content of the pointer
  // file, so free text cannot be let through.
  if (!is_release_version(manifest.version)) {
    return fail("The local service manifest contains an invalid runtime version.");
  }
  const auto client_order = compare_release_versions(client_version, manifest.minimum_client_version);
  // A malformed minimum, a pair that cannot be compared and a client that is too old share one
  // message. The empty comparison must be tested before it is dereferenced.
  if (!is_release_version(manifest.minimum_client_version) || !client_order || *client_order < 0) {
    return fail(fmt::format("This local service runtime requires desktop client version {} or newer.",
                            manifest.minimum_client_version));
  }
  QB_TRY(validate_https_url(artifact.url));
  if (artifact.archive_format != "tar.gz") return fail("The local service runtime archive format is unsupported.");
  // The download divides by this size to compute its percentage.
  if (artifact.size == 0) return fail("The local service runtime size must be greater than zero.");
  if (!is_sha256_hex(artifact.sha256)) {
    return fail("The local service runtime checksum must be a 64-character SHA-256 hex digest.");
  }
  return {};
}

}  // namespace qb
