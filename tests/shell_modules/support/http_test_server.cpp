/*
 * Runs a Python script as a child process and learns its port through a pipe: the pipe replaces
 * the child's standard output, and the first line printed there is the port number. The
 * certificates exist before the fork, so their paths can go on the command line. The destructor
 * ends the child and reaps it.
 */
#include "support/http_test_server.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace qb::test {

HttpsTestServer::HttpsTestServer(const std::filesystem::path& folder) : certificates_(make_test_certificates(folder)) {
  const std::string script = (std::filesystem::path(__FILE__).parent_path() / "http_test_server.py").string();
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    execlp("python3", "python3", script.c_str(), certificates_.server_certificate.c_str(),
           certificates_.server_key.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // While the parent held this write end, a child that exits silently would leave the read below
  // waiting forever.
  close(pipe_ends[1]);
  std::string line;
  char c;
  while (read(pipe_ends[0], &c, 1) == 1 && c != '\n') line += c;
  close(pipe_ends[0]);
  port_ = line.empty() ? 0 : std::stoi(line);
  if (port_ == 0) throw std::runtime_error("the test HTTPS server did not start");
}

HttpsTestServer::~HttpsTestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string HttpsTestServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace qb::test
