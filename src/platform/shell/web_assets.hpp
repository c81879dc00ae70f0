#pragma once
// The web interface stored inside the program: brotli-compressed files, the digests of their
// scripts, and the serving rules of the application's pages (exact file, folder index, single-page
// fallback for any other page address, 404 for a missing file of the build). The tables are static data generated at build time by tools/web_embed; nothing
// is unpacked until a file is requested.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

struct StoredAsset {
  std::string_view path;    // absolute within the interface: "/index.html", "/_nuxt/x.js"
  std::string_view brotli;  // the file as one brotli stream
  std::size_t size;         // the file's unpacked size in bytes
};

struct StoredPage {
  std::string_view path;          // an HTML asset
  std::uint32_t first_digest;     // this page's inline-script digests: script_hashes[first, first + count)
  std::uint32_t digest_count;
};

// A perfect hash over a table's paths: an entry with path p sits at slot
// stored_path_hash(p, bucket_seeds[stored_path_hash(p, 0) % bucket_seeds.size()]) % table size.
struct PathIndex {
  std::span<const std::uint32_t> bucket_seeds;
};

struct WebAssetTables {
  std::span<const StoredAsset> assets;  // in slot order of asset_index
  PathIndex asset_index;
  // Script-source entries "'sha256-<base64>'": first the digests of every stored script, which
  // apply to all pages, then the pages' inline-script lists.
  std::span<const std::string_view> script_hashes;
  std::uint32_t stored_script_count;
  std::span<const StoredPage> pages;  // in slot order of page_index
  PathIndex page_index;
};

// Seeded FNV-1a with a final avalanche; shared by the generator and the lookups.
constexpr std::uint64_t stored_path_hash(std::string_view path, std::uint32_t seed) {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ (static_cast<std::uint64_t>(seed) * 0x9e3779b97f4a7c15ULL);
  for (unsigned char byte : path) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  hash ^= hash >> 33;
  return hash;
}

// The slot a path would occupy in a table of `table_size` entries (table_size > 0).
constexpr std::size_t perfect_hash_slot(std::string_view path, PathIndex index, std::size_t table_size) {
  const std::uint32_t seed = index.bucket_seeds[stored_path_hash(path, 0) % index.bucket_seeds.size()];
  return stored_path_hash(path, seed) % table_size;
}

struct AssetResponse {
  int status;  // 200; 404 for a refused or missing path; 500 when a stored file does not unpack
  std::string mime_type;                // "text/html", "text/javascript", "text/css", ...
  std::string body;                     // the unpacked file
  std::string content_security_policy;  // HTML pages only: the base policy with the script digests
};

class WebAssets {
 public:
  // The arrays behind `tables` must outlive this object (generated tables are static data).
  // `content_security_policy` names a script-src directive; served pages get the digests there.
  WebAssets(const WebAssetTables& tables, std::string content_security_policy);

  // `path` is the path of the request URI ("/", "/settings", "/_nuxt/x.js"), still percent-encoded.
  AssetResponse serve(std::string_view path) const;

  // The asset stored under exactly this path, or nullptr.
  const StoredAsset* find_asset(std::string_view path) const;
  // The inline-script digests of the HTML asset at `path` (empty when it is not a stored page).
  std::span<const std::string_view> inline_script_digests(std::string_view path) const;
  std::span<const std::string_view> stored_script_digests() const;

 private:
  AssetResponse respond(const StoredAsset& asset) const;
  // A path naming no stored file that still looks for one: it has an extension and lies in the
  // root or under a top folder holding files other than pages ("/_nuxt/x.js"). Any other path is a
  // page address ("/projects/p/files/README.md") and gets the single-page fallback.
  bool is_missing_asset(std::string_view path) const;

  WebAssetTables tables_;  // views of static data
  std::string content_security_policy_;
  std::vector<std::string_view> asset_folders_;  // the root ("") and the top folders of non-page files
};

// The MIME type of a file name by its extension; "application/octet-stream" when unknown.
std::string_view mime_type_for(std::string_view path);

// `policy` with `sources` appended to its script-src directive, directives in their order.
std::string policy_with_script_sources(std::string_view policy, std::span<const std::string_view> stored,
                                       std::span<const std::string_view> page);

}  // namespace qb
