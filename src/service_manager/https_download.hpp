#pragma once
// Fetches one HTTPS address into a file with /usr/bin/curl, through the time-limited runner:
// HTTPS only (also for every redirect), 30 seconds to connect, `limit` for the whole transfer.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "platform/system/child_process.hpp"

namespace qb {

// Given the destination's current length after each poll while curl runs; `stop` kills curl.
using DownloadProgress = std::function<PollDecision(std::uint64_t length)>;

// The curl command for `url` into `destination`, exactly as it is run.
ChildCommand https_download_command(const std::string& url, const std::filesystem::path& destination,
                                    std::chrono::seconds limit);

// Fails with the runner's sentences, "HTTPS download failed: {curl's error}" (the destination
// deleted) or "HTTPS download returned an empty file" (deleted too). A stop asked for by
// `progress` fails with the runner's stop sentence and leaves the partial file for the caller.
Result<void> download_https_file_with_progress(const std::string& url, const std::filesystem::path& destination,
                                               std::chrono::seconds limit, const DownloadProgress& progress);
Result<void> download_https_file(const std::string& url, const std::filesystem::path& destination,
                                 std::chrono::seconds limit);

}  // namespace qb
