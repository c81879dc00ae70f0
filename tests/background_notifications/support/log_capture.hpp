#pragma once
// Records every log record of the process, at every level and before any redaction, so a test
// can show that a secret never reached the log at all. Records still go to standard error.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qb::test {

class LogCapture {
 public:
  LogCapture();  // replaces the log facade's output for the rest of the process
  std::string text() const;

  struct Lines {
    std::mutex mutex;
    std::string text;
  };

 private:
  std::shared_ptr<Lines> lines_;  // shared with the installed output
};

// The ways a secret gives itself away in text: the exact values, the prefixes of the reference
// service's session tokens and stream tickets, and an authorization header. One line per find.
std::vector<std::string> secrets_found(const std::string& text, const std::vector<std::string>& secrets);

}  // namespace qb::test
