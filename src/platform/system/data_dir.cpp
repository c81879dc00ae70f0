/*
 * Turns environment values into the directories used for the app's data and configuration, and
 * finds the program's own directory through /proc. Values are read into a DesktopEnvironment,
 * filtered to absolute paths, then combined: an XDG variable is tried first and HOME serves as the
 * fallback. Results are only computed paths, so nothing here creates a directory or checks that
 * one exists.
 */
#include "platform/system/data_dir.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace qb {
namespace {

// Copies the text at once, since the pointer from getenv may stop being valid when the environment
// changes. An empty variable stays distinct from an unset one here; absolute_dir later rejects
// both.
std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Relative or empty values are ignored, as the base directory specification asks.
std::optional<std::filesystem::path> absolute_dir(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

DesktopEnvironment read_desktop_environment() {
  return DesktopEnvironment{
      .home = environment_value("HOME"),
      .xdg_data_home = environment_value("XDG_DATA_HOME"),
      .xdg_config_home = environment_value("XDG_CONFIG_HOME"),
  };
}

Result<std::filesystem::path> resolve_home_dir(const DesktopEnvironment& environment) {
  auto home = absolute_dir(environment.home);
  if (!home) return fail("The home directory is unknown: HOME is not set to an absolute path.");
  return *home;
}

Result<std::filesystem::path> resolve_app_data_dir(const DesktopEnvironment& environment) {
  // HOME is consulted only when this fails, so an unset HOME is no error while XDG_DATA_HOME is
  // absolute.
  if (auto data_home = absolute_dir(environment.xdg_data_home)) return *data_home / kAppIdentifier;
  auto home = resolve_home_dir(environment);
  if (!home) return std::move(home).take_error();
  return *home / ".local" / "share" / kAppIdentifier;
}

Result<std::filesystem::path> resolve_config_dir(const DesktopEnvironment& environment) {
  // Unlike the data directory, this is the shared configuration base, without kAppIdentifier
  // appended.
  if (auto config_home = absolute_dir(environment.xdg_config_home)) return *config_home;
  auto home = resolve_home_dir(environment);
  if (!home) return std::move(home).take_error();
  return *home / ".config";
}

Result<std::filesystem::path> read_app_data_dir() { return resolve_app_data_dir(read_desktop_environment()); }

Result<std::filesystem::path> resolve_executable_dir() {
  std::error_code error;
  // Linux keeps this link pointing at the running binary, so the answer depends on neither the
  // working directory nor argv[0].
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return fail(fmt::format("Unable to locate the running program: {} (os error {})", error.message(), error.value()));
  }
  return executable.parent_path();
}

}  // namespace qb
