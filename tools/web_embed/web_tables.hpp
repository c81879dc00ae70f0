#pragma once
// The stored web interface as the generator gathers it, before it is written out as C++ tables.

#include <cstdint>
#include <string>
#include <vector>

namespace qb::tools {

struct StoredFile {
  std::string path;    // "/index.html"
  std::string brotli;  // compressed contents
  std::size_t size;    // unpacked size
};

struct PageDigests {
  std::string path;
  std::uint32_t first_digest;  // into WebTables::script_hashes
  std::uint32_t digest_count;
};

struct WebTables {
  std::vector<StoredFile> files;           // sorted by path
  std::vector<std::string> script_hashes;  // stored scripts first, then the pages' lists
  std::uint32_t stored_script_count = 0;
  std::vector<PageDigests> pages;  // sorted by path
};

}  // namespace qb::tools
