/*
 * Keeps log records as text for a test and searches text for leaked secrets. The installed output
 * and the LogCapture share one block of lines: the logging side appends under its mutex, the test
 * copies under the same mutex, and either may be destroyed first.
 */
#include "support/log_capture.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/log.hpp"

namespace qb::test {
namespace {

class CapturingOutput final : public log::Output {
 public:
  explicit CapturingOutput(std::shared_ptr<LogCapture::Lines> lines) : lines_(std::move(lines)) {}

  void write(const log::Record& record) override {
    const auto line = fmt::format("[{} {}] {}\n", log::level_name(record.level), record.target, record.message);
    std::fputs(line.c_str(), stderr);
    std::lock_guard lock(lines_->mutex);
    lines_->text.append(line);
  }

 private:
  std::shared_ptr<LogCapture::Lines> lines_;
};

// Taking unsigned char matters, because tolower is undefined for negative values other than EOF.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

LogCapture::LogCapture() : lines_(std::make_shared<Lines>()) {
  log::install(std::make_unique<CapturingOutput>(lines_), log::Filter{log::Level::trace, {}});
}

std::string LogCapture::text() const {
  std::lock_guard lock(lines_->mutex);
  return lines_->text;
}

std::vector<std::string> secrets_found(const std::string& text, const std::vector<std::string>& secrets) {
  std::vector<std::string> found;
  for (const auto& secret : secrets) {
    // An empty secret is skipped, since searching for "" succeeds in any text.
    if (!secret.empty() && text.find(secret) != std::string::npos) found.push_back("the secret " + secret);
  }
  // Only the fixed signs ignore case, so "Bearer" is caught too. The secrets above must match
  // exactly.
  const auto lower = lowered(text);
  for (const char* sign : {"qbs_", "qbt_", "bearer", "authorization"}) {
    if (lower.find(sign) != std::string::npos) found.push_back(std::string("the text ") + sign);
  }
  return found;
}

}  // namespace qb::test
