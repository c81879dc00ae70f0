/*
 * Loads a folder into memory, compresses its files in parallel and builds one digest table for its
 * scripts. The sources are sorted by path first, and later steps keep that order, so files and
 * pages come out sorted too. Digests of script files fill the front of the table; the pages'
 * inline digests follow, and a page refers to its own by start and count.
 */
#include "web_embed/web_build_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "web_embed/brotli_compress.hpp"
#include "web_embed/inline_scripts.hpp"
#include "web_embed/script_digest.hpp"

namespace qb::tools {
namespace {

namespace fs = std::filesystem;

// `path` is relative to the build folder, with a leading '/' and forward slashes.
struct SourceFile {
  std::string path;
  std::string contents;
};

// Looks at the last path component alone, so "/v1.2/LICENSE" has no extension, and "/app.js.map"
// gives "map" and is no script. Case is kept, so "JS" does not match "js".
std::string extension_of(std::string_view path) {
  const auto name = path.substr(path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

bool is_script(std::string_view path) {
  const auto extension = extension_of(path);
  return extension == "js" || extension == "mjs";
}

bool is_html(std::string_view path) {
  const auto extension = extension_of(path);
  return extension == "html" || extension == "htm";
}

// Affects the encoder's mode and nothing else.
bool is_text(std::string_view path) {
  static constexpr std::string_view kText[] = {"html", "htm", "js",  "mjs", "css",        "json",
                                               "map",  "svg", "txt", "xml", "webmanifest"};
  return std::find(std::begin(kText), std::end(kText), extension_of(path)) != std::end(kText);
}

Result<std::vector<SourceFile>> read_sources(const fs::path& root) {
  std::error_code error;
  if (!fs::is_directory(root, error)) {
    return fail(fmt::format("The web build folder {} does not exist; build the web interface first.", root.string()));
  }
  std::vector<SourceFile> sources;
  for (fs::recursive_directory_iterator it(root, error), end; it != end && !error; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) return fail(fmt::format("Could not read {}.", it->path().string()));
    sources.push_back({fmt::format("/{}", it->path().lexically_relative(root).generic_string()), std::move(contents)});
  }
  if (error) return fail(fmt::format("Could not list {}: {}.", root.string(), error.message()));
  // Directory iteration has no specified order; sorting makes the output repeatable.
  std::sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return sources;
}

// Workers draw indexes from a shared atomic counter until it passes the end. An index goes to one
// worker, which writes that element alone, so the results need no lock.
Result<std::vector<StoredFile>> compress_all(const std::vector<SourceFile>& sources) {
  std::vector<std::optional<Result<std::string>>> compressed(sources.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < sources.size(); i = next++) {
      compressed[i] = brotli_compress(sources[i].contents, is_text(sources[i].path));
    }
  };
  {
    // The jthreads join when this scope closes, so every result is set before the loop below reads
    // it.
    std::vector<std::jthread> workers;
    // hardware_concurrency() may return 0 when the number is unknown.
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) workers.emplace_back(work);
  }
  std::vector<StoredFile> files;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    auto& result = *compressed[i];
    if (!result) return fail(fmt::format("{}: {}", sources[i].path, result.error()));
    files.push_back({sources[i].path, std::move(result.value()), sources[i].contents.size()});
  }
  return files;
}

// Appends `hashes` unless the same list is already stored; returns where the list starts.
std::uint32_t shared_digest_list(std::vector<std::string>& table, std::uint32_t from,
                                 const std::vector<std::string>& hashes) {
  // Starts at `from` to leave out the stored scripts. With two of those, a page with [x, y] is put
  // at 2, a later [y] reuses 3, and [y, z] is appended at 4. An empty list skips the search and
  // gets the table's end, to go with a count of 0.
  for (std::size_t start = from; hashes.size() > 0 && start + hashes.size() <= table.size(); ++start) {
    if (std::equal(hashes.begin(), hashes.end(), table.begin() + static_cast<std::ptrdiff_t>(start))) {
      return static_cast<std::uint32_t>(start);
    }
  }
  const auto start = static_cast<std::uint32_t>(table.size());
  table.insert(table.end(), hashes.begin(), hashes.end());
  return start;
}

}  // namespace

Result<WebTables> read_web_build(const fs::path& root) {
  auto sources = read_sources(root);
  if (!sources) return std::move(sources).take_error();
  auto files = compress_all(*sources);
  if (!files) return std::move(files).take_error();

  WebTables tables;
  tables.files = std::move(*files);
  for (const auto& source : *sources) {
    if (!is_script(source.path)) continue;
    auto hash = script_hash_source(source.contents);
    // Script files with identical contents share one digest.
    if (std::find(tables.script_hashes.begin(), tables.script_hashes.end(), hash) == tables.script_hashes.end()) {
      tables.script_hashes.push_back(std::move(hash));
    }
  }
  // Must be taken between the two loops, as it marks where the pages' digests begin.
  tables.stored_script_count = static_cast<std::uint32_t>(tables.script_hashes.size());
  for (const auto& source : *sources) {
    if (!is_html(source.path)) continue;
    std::vector<std::string> hashes;
    for (const auto& script : executable_inline_scripts(source.contents)) hashes.push_back(script_hash_source(script));
    const auto first = shared_digest_list(tables.script_hashes, tables.stored_script_count, hashes);
    tables.pages.push_back({source.path, first, static_cast<std::uint32_t>(hashes.size())});
  }
  return tables;
}

}  // namespace qb::tools
