/*
 * Runs curl as a child process to fetch a file, and turns each way it can end into one error
 * sentence. While curl runs, the destination's size is polled: it feeds the stall check first and
 * the caller's progress callback second. After curl ends, the causes are told apart in order:
 * stall, runner error, curl failure, empty file. Messages name only the origin of the address.
 */
#include "service_manager/https_download.hpp"

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "base/log.hpp"
#include "service_manager/service_files.hpp"
#include "service_manager/update_origin.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kStallLimit{30};

// Deletion is best effort: the caller is already reporting a failure, which a second error must
// not replace.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// "https://host:port" of the address: what the user is told, without its path or query.
std::string origin_of(const std::string& url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return "the download address";
  return fmt::format("{}://{}", parsed->scheme(), parsed->encoded_host_and_port());
}

// Without a line feed, find gives npos and the whole text is returned.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// Notices a transfer that has written nothing new for kStallLimit.
class StallWatch {
 public:
  bool stalled(std::uint64_t length) {
    const auto now = Clock::now();
    // Any change of length restarts the clock. If the file last changed at second 10, the transfer
    // counts as stalled from second 40.
    if (length != length_) {
      length_ = length;
      last_growth_ = now;
    }
    return now - last_growth_ >= kStallLimit;
  }

 private:
  std::uint64_t length_ = 0;
  // Starts at construction, so a transfer that never writes a byte is also caught after 30
  // seconds, connection time included.
  Clock::time_point last_growth_ = Clock::now();
};

}  // namespace

// curl gets the same limit through --max-time that the runner enforces from outside, so either may
// end the transfer first.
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
  const ChildCommand command = https_download_command(url, destination, limit);
  StallWatch watch;
  bool stalled = false;
  auto output = command_output_until_stopped(command, limit, [&] {
    std::error_code error;
    const auto length = fs::file_size(destination, error);
    // A file that cannot be measured, such as one not created yet, counts as length 0 and so does
    // not reset the watch.
    stalled = watch.stalled(error ? 0 : length);
    if (stalled) return PollDecision::stop;
    if (error) return PollDecision::keep_running;
    return progress(length);
  });
  // Checked before the output, because the runner would otherwise report this stop in its own
  // words, as if the caller had asked for it.
  if (stalled) {
    remove_quietly(destination);
    return fail(fmt::format("The runtime download stalled: no data from {} for {} s.", origin_of(url), kStallLimit.count()));
  }
  if (!output) {
    // The time-out is recognised by the runner's exact sentence, so this text must stay equal to
    // the runner's. Other errors, including a stop asked for by progress, pass through with the
    // file left in place.
    if (output.error() != fmt::format("{} exceeded {} seconds", command.description(), limit.count())) {
      return std::move(output).take_error();
    }
    log::warn("service_manager", "{}", output.error());
    remove_quietly(destination);
    return fail(fmt::format("The runtime download from {} did not finish within {} seconds.", origin_of(url),
                            limit.count()));
  }
  if (!output->succeeded()) {
    remove_quietly(destination);
    // The log gets curl's full error text, the returned error only its first line.
    const std::string curl_error(trim_white_space(lossy_utf8(output->stderr_bytes)));
    log::warn("service_manager", "HTTPS download from {} failed: {}", origin_of(url), curl_error);
    return fail(fmt::format("HTTPS download failed: {} ({})", first_line(curl_error), origin_of(url)));
  }
  std::error_code error;
  const auto length = fs::file_size(destination, error);
  // curl creates no file at all for an empty body.
  if (error && error != std::errc::no_such_file_or_directory) return system_error(error);
  // A missing file and one of length 0 are the same case here.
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
