/*
 * Answers requests for the pages and files of the web interface from compressed tables held in
 * memory. serve cleans the request path, looks it up through a perfect hash, and falls back to a
 * folder index or the single-page entry; respond then unpacks the asset found and, for HTML,
 * extends the security policy with script digests. The folders that hold build files are collected
 * once in the constructor, and they decide whether an unknown path is a missing file or a page
 * address. Serving changes no member, and each request unpacks its asset anew.
 */
#include "platform/shell/web_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "base/log.hpp"

namespace qb {
namespace {

constexpr std::string_view kLogTarget = "platform::web_assets";

std::optional<int> hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// The decoded path, or nothing for a broken escape or a NUL byte.
std::optional<std::string> percent_decode(std::string_view encoded) {
  std::string decoded;
  decoded.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      // Both digits must lie inside the text: a final "%4" is refused, while "%41" gives 'A'.
      if (i + 2 >= encoded.size()) return std::nullopt;
      const auto high = hex_value(encoded[i + 1]);
      const auto low = hex_value(encoded[i + 2]);
      if (!high || !low) return std::nullopt;
      c = static_cast<char>(*high * 16 + *low);
      i += 2;
    }
    // Tested after decoding, so "%00" is refused as well as a raw NUL.
    if (c == '\0') return std::nullopt;
    decoded.push_back(c);
  }
  return decoded;
}

// Compares whole segments, so "/a..b" passes while "/a/.." and "/../a" are caught.
bool has_parent_segment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Without a slash, npos + 1 wraps to 0 and the whole text is kept.
std::string_view last_segment(std::string_view path) { return path.substr(path.rfind('/') + 1); }

bool has_extension(std::string_view path) { return last_segment(path).find('.') != std::string_view::npos; }

bool is_html(std::string_view path) { return path.ends_with(".html") || path.ends_with(".htm"); }

// The first folder of an absolute path ("_nuxt" of "/_nuxt/x.js"); empty for a file in the root.
std::string_view top_folder(std::string_view path) {
  const std::size_t end = path.find('/', 1);
  return end == std::string_view::npos ? std::string_view{} : path.substr(1, end - 1);
}

AssetResponse not_found() { return AssetResponse{404, "text/plain", "Not found", {}}; }

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\f\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n\f\r") - first + 1);
}

}  // namespace

WebAssets::WebAssets(const WebAssetTables& tables, std::string content_security_policy)
    : tables_(tables), content_security_policy_(std::move(content_security_policy)), asset_folders_{std::string_view{}} {
  for (const StoredAsset& asset : tables_.assets) {
    const std::string_view folder = top_folder(asset.path);
    // Pages do not make their folder an asset folder: "/_nuxt/x.js" adds "_nuxt",
    // "/about/index.html" adds nothing. Otherwise a page address with a dot below "/about" would
    // get a 404 instead of the fallback. The views point into the tables' own paths.
    if (is_html(asset.path) || std::ranges::find(asset_folders_, folder) != asset_folders_.end()) continue;
    asset_folders_.push_back(folder);
  }
}

// With "_nuxt" among the folders, "/_nuxt/old.js" and "/old.ico" count as missing files, while
// "/settings" has no extension and "/docs/v1.2" lies under no asset folder.
bool WebAssets::is_missing_asset(std::string_view path) const {
  return has_extension(path) && std::ranges::find(asset_folders_, top_folder(path)) != asset_folders_.end();
}

const StoredAsset* WebAssets::find_asset(std::string_view path) const {
  // The slot is a remainder by the table size, so an empty table has to be answered before
  // hashing.
  if (tables_.assets.empty()) return nullptr;
  const StoredAsset& candidate = tables_.assets[perfect_hash_slot(path, tables_.asset_index, tables_.assets.size())];
  // Any text hashes to some slot, stored or not, so only this comparison tells a hit from a
  // stranger.
  return candidate.path == path ? &candidate : nullptr;
}

std::span<const std::string_view> WebAssets::inline_script_digests(std::string_view path) const {
  if (tables_.pages.empty()) return {};
  const StoredPage& page = tables_.pages[perfect_hash_slot(path, tables_.page_index, tables_.pages.size())];
  // As in find_asset, the slot may hold another page, whose digests must not be handed out for
  // this path.
  if (page.path != path) return {};
  return tables_.script_hashes.subspan(page.first_digest, page.digest_count);
}

std::span<const std::string_view> WebAssets::stored_script_digests() const {
  return tables_.script_hashes.first(tables_.stored_script_count);
}

AssetResponse WebAssets::serve(std::string_view raw_path) const {
  // Cut before decoding, so an escaped "%3F" stays part of the path instead of starting a query.
  raw_path = raw_path.substr(0, raw_path.find_first_of("?#"));
  auto decoded = percent_decode(raw_path);
  // Checked on the decoded text, so "/%2e%2e/x" is refused like "/../x". Decoding happens once:
  // "%252e" becomes the plain text "%2e".
  if (!decoded || has_parent_segment(*decoded)) return not_found();
  std::string path = std::move(*decoded);
  if (!path.starts_with('/')) path.insert(path.begin(), '/');

  // Both "/settings" and "/settings/" lead to "/settings/index.html", and "/" to "/index.html". An
  // exact file is tried first, unless the path ends in a slash.
  const std::string folder_index = path.ends_with('/') ? path + "index.html" : path + "/index.html";
  if (!path.ends_with('/')) {
    if (const StoredAsset* asset = find_asset(path)) return respond(*asset);
  }
  if (const StoredAsset* asset = find_asset(folder_index)) return respond(*asset);
  // Must come before the fallback, or a request for a missing script would be answered with an
  // HTML page and status 200.
  if (is_missing_asset(path)) return not_found();
  // The first of these that is stored wins, and it goes out with status 200 like a direct hit.
  for (std::string_view fallback : {"/200.html", "/index.html"}) {
    if (const StoredAsset* page = find_asset(fallback)) return respond(*page);
  }
  return not_found();
}

AssetResponse WebAssets::respond(const StoredAsset& asset) const {
  AssetResponse response{200, std::string(mime_type_for(asset.path)), std::string(asset.size, '\0'), {}};
  // Holds the room in the buffer on the way in and the bytes written on the way out. A stream
  // longer than the recorded size fails in the decoder; a shorter one is caught by the size
  // comparison.
  std::size_t decoded_size = response.body.size();
  const auto* stored = reinterpret_cast<const std::uint8_t*>(asset.brotli.data());
  auto* unpacked = reinterpret_cast<std::uint8_t*>(response.body.data());
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), stored, &decoded_size, unpacked);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size) {
    log::error(kLogTarget, "stored asset {} does not unpack to its recorded size", asset.path);
    return AssetResponse{500, "text/plain", "Stored asset is damaged", {}};
  }
  if (is_html(asset.path)) {
    response.content_security_policy = policy_with_script_sources(content_security_policy_, stored_script_digests(),
                                                                  inline_script_digests(asset.path));
  }
  return response;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain"},
      {"xml", "application/xml"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"webm", "video/webm"},
  };
  // Only the text after the last dot of the file name counts: "/a/app.js.map" is JSON, and
  // "/v1.2/readme" has no extension despite the dot in its folder. The comparison is
  // case-sensitive, so "PNG" is unknown.
  const std::string_view name = last_segment(path);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view extension = name.substr(dot + 1);
  for (const auto& [known, type] : kTypes) {
    if (known == extension) return type;
  }
  return "application/octet-stream";
}

// Rebuilds the policy directive by directive, dropping empty ones and ending each with a
// semicolon. "default-src 'self'; script-src 'self'" with stored source A and page source B
// becomes "default-src 'self'; script-src 'self' A B;". A policy without script-src gains no
// sources.
std::string policy_with_script_sources(std::string_view policy, std::span<const std::string_view> stored,
                                       std::span<const std::string_view> page) {
  std::string result;
  std::size_t start = 0;
  while (start < policy.size()) {
    const std::size_t end = std::min(policy.find(';', start), policy.size());
    const std::string_view directive = trim(policy.substr(start, end - start));
    start = end + 1;
    if (directive.empty()) continue;
    if (!result.empty()) result += ' ';
    result += directive;
    // Compares the whole directive name, so "script-src-elem" is left as it is.
    if (directive.substr(0, directive.find_first_of(" \t")) == "script-src") {
      for (auto sources : {stored, page}) {
        for (std::string_view source : sources) {
          result += ' ';
          result += source;
        }
      }
    }
    result += ';';
  }
  return result;
}

}  // namespace qb
