// A stand-in for the local service runtime. Listens on $HOST:$PORT and answers
// GET /api/v1/health with 200, or with 503 while "stand-in-control" in $QUORBITAL_APP_DATA_DIR
// says "unhealthy". At start it records its pid and the environment it was given in
// "stand-in-environment" in that directory, one NAME=value per line.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string control_word(const std::string& data_dir) {
  std::ifstream file(data_dir + "/stand-in-control");
  std::string word;
  file >> word;
  return word;
}

void record_start(const std::string& data_dir) {
  std::ofstream file(data_dir + "/stand-in-environment");
  file << "PID=" << ::getpid() << "\n";
  for (const char* name : {"QUORBITAL_APP_DATA_DIR", "QUORBITAL_INSTALLATION_KIND", "QUORBITAL_SERVICE_BUILD_SIGNATURE",
                           "WORKSPACE_DIR", "HOST", "PORT", "NODE_ENV", "HOME", "USER", "LOGNAME", "PATH"}) {
    file << name << "=" << variable(name) << "\n";
  }
  char cwd[4096];
  file << "CWD=" << (::getcwd(cwd, sizeof cwd) ? cwd : "") << "\n";
}

void serve(int client, const std::string& data_dir) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
    if (count <= 0) return;
    request.append(buffer, static_cast<std::size_t>(count));
  }
  const bool health = request.rfind("GET /api/v1/health ", 0) == 0;
  const bool healthy = control_word(data_dir) != "unhealthy";
  std::string body = health ? (healthy ? "{\"status\":\"ok\"}" : "{\"status\":\"starting\"}") : "{}";
  std::string status = health ? (healthy ? "200 OK" : "503 Service Unavailable") : "404 Not Found";
  std::ostringstream response;
  response << "HTTP/1.1 " << status << "\r\nContent-Type: application/json\r\nContent-Length: " << body.size()
           << "\r\nConnection: close\r\n\r\n"
           << body;
  const std::string text = response.str();
  ::send(client, text.data(), text.size(), MSG_NOSIGNAL);
}

}  // namespace

int main() {
  const std::string data_dir = variable("QUORBITAL_APP_DATA_DIR");
  record_start(data_dir);
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int reuse = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(variable("PORT").c_str())));
  if (::inet_pton(AF_INET, variable("HOST").c_str(), &address.sin_addr) != 1) return 2;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
    return 3;
  }
  for (;;) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    serve(client, data_dir);
    ::close(client);
  }
}
