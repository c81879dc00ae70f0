#pragma once
// Where the application keeps its files: the per-user data directory, the user's home and
// configuration directories, and the directory of the program's own bundled files. The rules
// are pure functions of the environment values, so they can be checked without touching the
// process environment; the read_* wrappers supply the real values.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace qb {

inline constexpr std::string_view kAppIdentifier = "com.quorbital.dev";

// The environment values the directory rules depend on; absent when unset.
struct DesktopEnvironment {
  std::optional<std::string> home;             // HOME
  std::optional<std::string> xdg_data_home;    // XDG_DATA_HOME
  std::optional<std::string> xdg_config_home;  // XDG_CONFIG_HOME
};

DesktopEnvironment read_desktop_environment();

// HOME when it is an absolute path, else an error.
Result<std::filesystem::path> resolve_home_dir(const DesktopEnvironment& environment);
// $XDG_DATA_HOME/com.quorbital.dev when XDG_DATA_HOME is absolute, else
// $HOME/.local/share/com.quorbital.dev.
Result<std::filesystem::path> resolve_app_data_dir(const DesktopEnvironment& environment);
// XDG_CONFIG_HOME when it is absolute, else $HOME/.config.
Result<std::filesystem::path> resolve_config_dir(const DesktopEnvironment& environment);

// resolve_app_data_dir of the process environment.
Result<std::filesystem::path> read_app_data_dir();

// The directory of the running executable; its bundled files (sounds, resources) lie beside it.
Result<std::filesystem::path> resolve_executable_dir();

}  // namespace qb
