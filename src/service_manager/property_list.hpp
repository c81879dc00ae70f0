#pragma once
// The launch agent's property list: the service executable, its working directory, its
// environment, run at load and kept alive, output discarded.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qb {

struct LaunchAgentValues {
  std::filesystem::path executable;
  std::filesystem::path app_data_dir;
  std::filesystem::path workspace_dir;
  std::string build_signature;
  std::uint16_t port = 0;
};

// "&" first, then "<", ">", the double quote and the apostrophe.
std::string escape_xml(std::string_view text);

// "{length}-{seconds}-{nanoseconds}" of the executable's size and modification time (links
// followed); changes whenever the executable is replaced.
Result<std::string> build_signature(const std::filesystem::path& executable);

// The whole file, lines ended by a line feed. Every string value is escaped.
std::string compose_property_list(const LaunchAgentValues& values);

}  // namespace qb
