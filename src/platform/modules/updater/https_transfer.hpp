#pragma once
// HTTPS-only transfers for the updater (redirects included): the feed as text, the archive into
// an open file with progress. Blocking; call from a worker thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace qb {

struct HttpsTrust {
  std::string ca_file;  // when set, the only certificate authorities trusted (test mode)
};

struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> chunk;
};

Result<std::string> fetch_https_text(const std::string& url, const HttpsTrust& trust);
Result<void> download_https_to_file(const std::string& url, const HttpsTrust& trust, int fd,
                                    const DownloadProgress& progress);

}  // namespace qb
