/*
 * Asks the service on the loopback address for its health over a plain socket and reduces the
 * outcome to true or false. The probe connects under a poll limit, sets send and receive
 * time-outs, sends the fixed request and judges the first line of the answer. A failure at one
 * step ends the probe, and the socket is closed on every path.
 */
#include "service_manager/health_probe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "service_manager/service_files.hpp"

namespace qb {
namespace {

constexpr int kConnectLimitMs = 200;
// 500,000 microseconds, half a second, for each single send or receive call.
constexpr timeval kReadWriteLimit{0, 500 * 1000};
constexpr std::size_t kReadBuffer = 8 * 1024;

// Owns the descriptor and closes it once, hence no copying. A failed socket() leaves it negative,
// which the caller must check.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool connect_within_limit(const Socket& socket, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  // Non-blocking mode makes connect return at once, so that poll can bound the wait.
  const int flags = ::fcntl(socket.get(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) return false;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd waiting{socket.get(), POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&waiting, 1, kConnectLimitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    // A socket also becomes writable when the connection fails; SO_ERROR tells the two apart.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
  }
  // Back to blocking mode, because the send and receive time-outs have no effect on a non-blocking
  // socket.
  return ::fcntl(socket.get(), F_SETFL, flags) == 0;
}

bool send_request(const Socket& socket) {
  std::string_view rest = kHealthProbeRequest;
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the process. A send may take only part of the request, so the loop continues with the rest.
    const ssize_t sent = ::send(socket.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The first line up to and including its line feed (or what came before the connection closed);
// none on a failure or a time-out. A line longer than the read buffer is not a status line.
std::optional<std::string> read_first_line(const Socket& socket) {
  std::string line;
  std::vector<char> buffer(kReadBuffer);
  while (line.size() < kReadBuffer) {
    // Asks only for the room left: with 100 bytes held, at most 8092 more, so the line never
    // passes 8192.
    const ssize_t count = ::recv(socket.get(), buffer.data(), buffer.size() - line.size(), 0);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) return line;
    line.append(buffer.data(), static_cast<std::size_t>(count));
    if (const auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end + 1);
  }
  return std::nullopt;
}

// For "HTTP/1.0 200 OK" the first word spans 0 to 8 and the second 9 to 12, giving "200". The
// whole word is compared, so "2000" fails.
bool second_word_is_ok(std::string_view line) {
  constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";
  const auto first_start = line.find_first_not_of(kWhiteSpace);
  if (first_start == std::string_view::npos) return false;
  const auto first_end = line.find_first_of(kWhiteSpace, first_start);
  if (first_end == std::string_view::npos) return false;
  const auto second_start = line.find_first_not_of(kWhiteSpace, first_end);
  if (second_start == std::string_view::npos) return false;
  const auto second_end = line.find_first_of(kWhiteSpace, second_start);
  // When the line ends right after the second word, second_end is npos and substr cuts the
  // oversized length to what remains.
  return line.substr(second_start, second_end - second_start) == "200";
}

}  // namespace

bool probe_local_health(std::uint16_t port) {
  Socket socket;
  if (socket.get() < 0 || !connect_within_limit(socket, port)) return false;
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &kReadWriteLimit, sizeof kReadWriteLimit) != 0 ||
      ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &kReadWriteLimit, sizeof kReadWriteLimit) != 0) {
    return false;
  }
  if (!send_request(socket)) return false;
  const auto line = read_first_line(socket);
  return line && is_valid_utf8(*line) && second_word_is_ok(*line);
}

}  // namespace qb
