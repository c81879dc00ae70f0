/*
 * Opens the Unix stream socket between a client and the per-user daemon and moves text lines over
 * it. supervisor_paths comes first: it picks the directory, checks it and names the files in it.
 * connect_to_supervisor and listen_as_supervisor work from those paths and return a Descriptor
 * that owns the socket, or an empty one on failure. write_line and read_line then work on the raw
 * descriptor number.
 */
#include "supervisor_socket.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace agentd {
namespace {

constexpr std::size_t kLineLimit = 1 << 20;

// The closing null must fit in sun_path too, so a path as long as the array is refused: with the
// 108 bytes of Linux, 107 characters is the longest path.
bool fill_address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// An existing or new directory that only the user may enter.
bool ensure_private_directory(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = fmt::format("cannot create {}: {}", path, std::strerror(errno));
    return false;
  }
  struct stat info {};
  // lstat does not follow a symbolic link, so a link under this name is refused even when it leads
  // to a directory.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = fmt::format("{} is not a directory", path);
    return false;
  }
  // 077 selects the group and other bits: mode 0750 leaves 050 and is refused, 0700 leaves 0.
  if (info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    error = fmt::format("{} must belong to this user and be closed to others", path);
    return false;
  }
  return true;
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<SupervisorPaths> supervisor_paths(std::string& error) {
  std::string base;
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir && runtime_dir[0] == '/') {
    base = runtime_dir;
  } else {
    base = fmt::format("/tmp/quorbital-agentd-{}", ::getuid());
    // /tmp is shared, so the base needs the same check as the inner directory, and it must exist
    // first because mkdir creates one level only.
    if (!ensure_private_directory(base, error)) return std::nullopt;
  }
  const std::string directory = base + "/quorbital-agentd";
  if (!ensure_private_directory(directory, error)) return std::nullopt;
  return SupervisorPaths{directory, directory + "/supervisor.sock", directory + "/supervisor.lock"};
}

Descriptor connect_to_supervisor(const SupervisorPaths& paths) {
  sockaddr_un address;
  if (!fill_address(paths.socket, address)) return {};
  Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return {};
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
  const auto uid = peer_uid(socket.get());
  if (!uid || *uid != ::getuid()) return {};
  return socket;
}

// bind fails on an existing path, hence the unlink; it would also cut off a daemon still listening
// there, so the caller must rule that out. The mode is set before listen, while no client can
// connect yet.
Descriptor listen_as_supervisor(const SupervisorPaths& paths, std::string& error) {
  sockaddr_un address;
  if (!fill_address(paths.socket, address)) {
    error = "the socket path is too long";
    return {};
  }
  ::unlink(paths.socket.c_str());
  Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(paths.socket.c_str(), 0600) != 0 || ::listen(socket.get(), 16) != 0) {
    error = std::strerror(errno);
    return {};
  }
  return socket;
}

std::optional<uid_t> peer_uid(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  return credentials.uid;
}

bool write_line(int fd, const std::string& line) {
  std::string rest = line + "\n";
  std::size_t offset = 0;
  while (offset < rest.size()) {
    // send may take only part of the text, so offset moves on by what was written. MSG_NOSIGNAL
    // turns a closed peer into an error return instead of SIGPIPE.
    const ssize_t written = ::send(fd, rest.data() + offset, rest.size() - offset, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    offset += static_cast<std::size_t>(written);
  }
  return true;
}

std::optional<std::string> read_line(int fd) {
  std::string line;
  char buffer[4096];
  // The size is tested before each recv, which bounds the memory used for a peer that never sends
  // a line feed. Bytes after the line feed are dropped, which suits one line each way per
  // connection.
  while (line.size() < kLineLimit) {
    const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return std::nullopt;
    line.append(buffer, static_cast<std::size_t>(count));
    if (const auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
  return std::nullopt;
}

}  // namespace agentd
