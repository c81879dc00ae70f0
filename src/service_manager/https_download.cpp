#include "service_manager/https_download.hpp"

#include "service_manager/service_files.hpp"
#include "service_manager/update_origin.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

ChildCommand https_download_command(const std::string& url, const fs::path& destination, std::chrono::seconds limit) {
  return ChildCommand{
      "/usr/bin/curl",
      {"--fail", "--silent", "--show-error", "--location", "--proto", "=https", "--proto-redir", "=https",
       "--connect-timeout", "30", "--max-time", std::to_string(limit.count()), "--output", destination.string(), url},
      update_download_environment(),
  };
}

Result<void> download_https_file_with_progress(const std::string& url, const fs::path& destination,
                                               std::chrono::seconds limit, const DownloadProgress& progress) {
  auto output = command_output_until_stopped(https_download_command(url, destination, limit), limit, [&] {
    std::error_code error;
    const auto length = fs::file_size(destination, error);
    if (error) return PollDecision::keep_running;
    return progress(length);
  });
  if (!output) return std::move(output).take_error();
  if (!output->succeeded()) {
    remove_quietly(destination);
    return fail("HTTPS download failed: " + std::string(trim_white_space(lossy_utf8(output->stderr_bytes))));
  }
  std::error_code error;
  const auto length = fs::file_size(destination, error);
  // curl creates no file at all for an empty body.
  if (error && error != std::errc::no_such_file_or_directory) return system_error(error);
  if (error || length == 0) {
    remove_quietly(destination);
    return fail("HTTPS download returned an empty file");
  }
  return {};
}

Result<void> download_https_file(const std::string& url, const fs::path& destination, std::chrono::seconds limit) {
  return download_https_file_with_progress(url, destination, limit,
                                           [](std::uint64_t) { return PollDecision::keep_running; });
}

}  // namespace qb
