/*
 * Turns the JSON text of the application configuration into a ConfiguredApp and refuses it at the
 * first setting that is missing, of the wrong type or malformed. The helpers and parse report
 * trouble by throwing, and read_app_config is the one place that turns the exception into a failed
 * Result. The checks run in a fixed order, from identity through windows, policy and bundle to the
 * updater, so only the first problem is reported. policy_text is separate and joins the checked
 * directives into one line.
 */
#include "app_config/app_config_reader.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

namespace qb::tools {
namespace {

using nlohmann::json;

// Semantic version 2.0.0: MAJOR.MINOR.PATCH with optional pre-release and build parts.
constexpr std::string_view kSemanticVersion =
    R"((0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
    R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
    R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?)";

// An item that is not a string makes get throw, so a caller receives either a list with at least
// one string or an exception that read_app_config reports.
std::vector<std::string> string_list(const json& value, std::string_view what) {
  std::vector<std::string> items;
  for (const auto& item : value) items.push_back(item.get<std::string>());
  if (items.empty()) throw std::invalid_argument(fmt::format("{} is empty", what));
  return items;
}

// White space separates the sources of a policy, a semicolon ends a directive and a comma
// separates whole policies in a header. A name or source holding one of them would change the
// meaning of the joined text, so "'self' https:" as a single source is refused.
bool is_policy_token(std::string_view token) {
  return !token.empty() && token.find_first_of(" \t\n\r\f;,") == std::string_view::npos;
}

std::optional<std::string> base64_decoded(std::string_view text) {
  std::string bytes(text.size(), '\0');
  std::size_t size = 0;
  // Decoding never yields more bytes than the text has characters, so a buffer of the text's size
  // is enough. No characters are set to be ignored and no end pointer is passed, so a stray
  // character, even a line feed, fails the whole decoding.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

// The Base64 text of a minisign public-key file: a comment line, then "Ed" + key id + Ed25519 key.
bool is_minisign_public_key(std::string_view text) {
  const auto file = base64_decoded(text);
  if (!file || !file->starts_with("untrusted comment: ") || !file->ends_with('\n')) return false;
  const auto line_end = file->find('\n');
  // The length leaves out the comment line, its line feed and the final line feed: the subtracted
  // 2 stands for the last two. The key line must decode to 2 + 8 + 32 = 42 bytes, which is 56
  // Base64 characters.
  const std::string_view key_line = std::string_view(*file).substr(line_end + 1, file->size() - line_end - 2);
  const auto key = base64_decoded(key_line);
  return key && key->size() == 2 + 8 + crypto_sign_PUBLICKEYBYTES && key->starts_with("Ed");
}

ConfiguredApp parse(const json& root) {
  ConfiguredApp app;
  const auto& identity = root.at("identity");
  app.product_name = identity.at("productName").get<std::string>();
  app.version = identity.at("version").get<std::string>();
  app.identifier = identity.at("identifier").get<std::string>();
  // The whole text must match, so "1.2" and "01.2.3" are refused while "1.2.3-beta.1" passes.
  if (!RE2::FullMatch(app.version, RE2(kSemanticVersion))) {
    throw std::invalid_argument(fmt::format("version \"{}\" is not a semantic version", app.version));
  }

  bool found_main = false;
  for (const auto& window : root.at("windows")) {
    if (window.at("label").get<std::string>() != "main") continue;
    app.main_window = ConfiguredWindow{"main",
                                       window.at("page").get<std::string>(),
                                       window.at("title").get<std::string>(),
                                       window.at("width").get<int>(),
                                       window.at("height").get<int>(),
                                       window.at("minWidth").get<int>(),
                                       window.at("minHeight").get<int>()};
    found_main = true;
  }
  if (!found_main) throw std::invalid_argument("no window has the label \"main\"");
  const auto& w = app.main_window;
  // Testing the minimum first also makes width and height positive: with a minimum of 400, a width
  // of 399 is refused and 400 is accepted.
  if (w.min_width <= 0 || w.min_height <= 0 || w.width < w.min_width || w.height < w.min_height) {
    throw std::invalid_argument("the main window's size is not at least its positive minimum size");
  }

  bool has_script_src = false;
  for (const auto& entry : root.at("contentSecurityPolicy")) {
    PolicyDirective directive{entry.at("directive").get<std::string>(),
                              string_list(entry.at("sources"), "a policy directive's source list")};
    // The checks come before the move below, which leaves the local directive without its
    // contents.
    if (!is_policy_token(directive.name)) throw std::invalid_argument("a policy directive has no usable name");
    for (const auto& source : directive.sources) {
      if (!is_policy_token(source)) {
        throw std::invalid_argument(fmt::format("policy source \"{}\" of {} is not one token", source, directive.name));
      }
    }
    has_script_src = has_script_src || directive.name == "script-src";
    app.content_security_policy.push_back(std::move(directive));
  }
  if (!has_script_src) throw std::invalid_argument("the policy has no script-src directive for the page digests");

  app.dev_url = root.at("development").at("url").get<std::string>();
  app.distribution_folder = root.at("distribution").at("folder").get<std::string>();
  app.bundle_icons = string_list(root.at("bundle").at("icons"), "the bundle icon list");
  const auto& updater = root.at("updater");
  app.update_endpoints = string_list(updater.at("endpoints"), "the update endpoint list");
  for (const auto& endpoint : app.update_endpoints) {
    if (!endpoint.starts_with("https://")) {
      throw std::invalid_argument(fmt::format("update endpoint {} is not an HTTPS address", endpoint));
    }
  }
  app.update_pubkey = updater.at("pubkey").get<std::string>();
  if (!is_minisign_public_key(app.update_pubkey)) {
    throw std::invalid_argument("the updater pubkey is not the Base64 text of a minisign public-key file");
  }
  return app;
}

}  // namespace

// Parse errors, missing keys, wrong types and the checks in parse all throw types derived from
// std::exception, so none of them leaves as an exception.
Result<ConfiguredApp> read_app_config(std::string_view json_text) {
  try {
    return parse(json::parse(json_text));
  } catch (const std::exception& error) {
    return fail(fmt::format("The application configuration is not usable: {}.", error.what()));
  }
}

// The space goes in front of every directive but the first, so default-src with 'self' and img-src
// with 'self' and data: give "default-src 'self'; img-src 'self' data:;".
std::string policy_text(const std::vector<PolicyDirective>& directives) {
  std::string text;
  for (const auto& directive : directives) {
    if (!text.empty()) text += ' ';
    text += directive.name;
    for (const auto& source : directive.sources) text += ' ' + source;
    text += ';';
  }
  return text;
}

}  // namespace qb::tools
