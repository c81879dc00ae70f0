#pragma once
// Real parts for the service manager tests: temporary directories, environment overrides,
// free loopback ports and a loopback TCP server that records what it was sent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../unit/scoped_environment.hpp"
#include "base/log.hpp"

namespace qb::testing_support {

namespace fs = std::filesystem;

// Records every log line as "LEVEL target message" so a test can look for the one it expects.
class CollectingOutput final : public log::Output {
 public:
  explicit CollectingOutput(std::shared_ptr<std::vector<std::string>> lines) : lines_(std::move(lines)) {}
  void write(const log::Record& record) override {
    lines_->push_back(fmt::format("{} {} {}", log::level_name(record.level), record.target, record.message));
  }

 private:
  std::shared_ptr<std::vector<std::string>> lines_;
};

class TempDir {
 public:
  explicit TempDir(const std::string& name_part = "") {
    std::string pattern = (fs::temp_directory_path() / ("qb-service-" + name_part + "XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

// A listening loopback socket on a port the system chose.
class Listener {
 public:
  Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int reuse = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// A port nobody listens on (as far as anyone can tell once it is closed again).
inline std::uint16_t free_port() {
  Listener listener;
  return listener.port();
}

// Accepts connections on a loopback port, records each request's bytes (up to the blank line
// that ends an HTTP head) and answers with `response`; with none it answers nothing and holds
// the connection until the client gives up.
class RecordingServer {
 public:
  explicit RecordingServer(std::optional<std::string> response) : response_(std::move(response)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~RecordingServer() {
    stopping_ = true;
    thread_.join();
  }
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  std::uint16_t port() const { return listener_.port(); }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      pollfd waiting{listener_.fd(), POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int client = ::accept(listener_.fd(), nullptr, nullptr);
      if (client < 0) continue;
      std::string request = read_head(client);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      if (response_) {
        ::send(client, response_->data(), response_->size(), MSG_NOSIGNAL);
      } else {
        hold_until_closed(client);
      }
      ::close(client);
    }
  }

  std::string read_head(int client) {
    std::string bytes;
    char buffer[4096];
    while (!stopping_ && bytes.find("\r\n\r\n") == std::string::npos) {
      pollfd waiting{client, POLLIN, 0};
      if (::poll(&waiting, 1, 2000) <= 0) break;
      const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
      if (count <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
  }

  void hold_until_closed(int client) {
    char buffer[256];
    for (int waited = 0; waited < 40 && !stopping_; ++waited) {
      pollfd waiting{client, POLLIN, 0};
      if (::poll(&waiting, 1, 50) > 0 && ::recv(client, buffer, sizeof buffer, 0) <= 0) return;
    }
  }

  Listener listener_;
  std::optional<std::string> response_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace qb::testing_support
