#pragma once
// Where the per-user supervisor listens and how one request travels: the client writes one JSON
// line, the daemon answers one JSON line, then the connection closes. The socket lies in an
// owner-only directory under $XDG_RUNTIME_DIR (or /tmp/quorbital-agentd-<uid>).

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

namespace agentd {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct SupervisorPaths {
  std::string directory;
  std::string socket;
  std::string lock;
};

// Creates the owner-only directory when missing; none (with the reason) when it belongs to
// someone else or is open to others.
std::optional<SupervisorPaths> supervisor_paths(std::string& error);

// A connection to a daemon running as the same user; none when nobody listens.
Descriptor connect_to_supervisor(const SupervisorPaths& paths);
Descriptor listen_as_supervisor(const SupervisorPaths& paths, std::string& error);

// The uid of the process at the other end.
std::optional<uid_t> peer_uid(int fd);

bool write_line(int fd, const std::string& line);
// Reads up to the first line feed (not included); none on a failure, a time-out or a line over 1 MiB.
std::optional<std::string> read_line(int fd);

}  // namespace agentd
