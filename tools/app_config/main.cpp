// qb_app_config_gen: turns config/app.json into a C++ header of constants.
//
//   qb_app_config_gen <config/app.json> <output header>

#include <fmt/format.h>
#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "app_config/app_config_reader.hpp"
#include "app_config/app_config_writer.hpp"

namespace {

// The header is opened, and so emptied, only after the configuration has been accepted; a refused
// configuration leaves an earlier header as it was.
qb::Result<void> run(const char* config_path, const char* header_path) {
  std::ifstream in(config_path, std::ios::binary);
  if (!in) return qb::fail(fmt::format("Could not open {}.", config_path));
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto app = qb::tools::read_app_config(text);
  if (!app) return std::move(app).take_error();
  const std::string header = qb::tools::app_config_header(*app);
  std::ofstream out(header_path, std::ios::binary | std::ios::trunc);
  out << header;
  // The flush brings out write errors that the stream's destructor would swallow, such as a full
  // disk.
  if (!out.flush()) return qb::fail(fmt::format("Could not write {}.", header_path));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Usage: qb_app_config_gen <app.json> <output header>\n", stderr);
    return 2;
  }
  // libsodium must be started before its functions are used, and run reaches its Base64 decoder
  // through read_app_config. A result of 1 means it was already started, so only a negative one is
  // a failure.
  if (sodium_init() < 0) {
    std::fputs("qb_app_config_gen: libsodium could not start\n", stderr);
    return 1;
  }
  auto result = run(argv[1], argv[2]);
  if (!result) {
    std::fprintf(stderr, "qb_app_config_gen: %s: %s\n", argv[1], result.error().c_str());
    return 1;
  }
  return 0;
}
