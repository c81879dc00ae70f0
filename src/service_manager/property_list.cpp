/*
 * Composes the launch agent's XML as plain text from a LaunchAgentValues. Callers pass raw values:
 * path_text turns paths into UTF-8 and entry escapes what it is given. The build signature travels
 * in the service's environment, so a replaced executable changes the text even when its path stays
 * the same.
 */
#include "service_manager/property_list.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "service_manager/local_service_manager.hpp"
#include "service_manager/service_files.hpp"

namespace qb {
namespace {

std::string entry(std::string_view indent, std::string_view key, std::string_view value) {
  return fmt::format("{}<key>{}</key><string>{}</string>\n", indent, key, escape_xml(value));
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace

// Goes over the input once, so the ampersand of a replacement is not escaped again. The bytes of
// multi-byte UTF-8 characters cannot equal these five ASCII characters and pass through unchanged.
std::string escape_xml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

Result<std::string> build_signature(const std::filesystem::path& executable) {
  struct stat info {};
  if (::stat(executable.c_str(), &info) != 0) return system_error(errno);
  // A negative count would put a minus sign next to the dashes that separate the fields.
  if (info.st_mtim.tv_sec < 0) return fail("The service executable's modification time lies before 1970");
  // A file of 2048 bytes modified at second 1700000000 and 5 nanoseconds gives
  // "2048-1700000000-5"; the nanoseconds are not padded.
  return fmt::format("{}-{}-{}", info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

std::string compose_property_list(const LaunchAgentValues& values) {
  constexpr std::string_view kTop = "  ";
  constexpr std::string_view kInner = "    ";
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n";
  text += entry(kTop, "Label", kLaunchAgentLabel);
  // The array holds the executable as its single argument, so spaces in the path need no quoting.
  // It is built by hand because entry writes only a key with one string, which is also why the
  // path is escaped here.
  text += fmt::format("{}<key>ProgramArguments</key><array><string>{}</string></array>\n", kTop,
                      escape_xml(path_text(values.executable)));
  text += entry(kTop, "WorkingDirectory", path_text(values.app_data_dir));
  text += fmt::format("{}<key>EnvironmentVariables</key><dict>\n", kTop);
  text += entry(kInner, "QUORBITAL_APP_DATA_DIR", path_text(values.app_data_dir));
  text += entry(kInner, "QUORBITAL_INSTALLATION_KIND", "desktop");
  text += entry(kInner, "QUORBITAL_SERVICE_BUILD_SIGNATURE", values.build_signature);
  text += entry(kInner, "WORKSPACE_DIR", path_text(values.workspace_dir));
  text += entry(kInner, "HOST", "127.0.0.1");
  // Written as a string, not a plist integer, because environment values are text.
  text += entry(kInner, "PORT", std::to_string(values.port));
  text += entry(kInner, "NODE_ENV", "production");
  text += fmt::format("{}</dict>\n", kTop);
  text += fmt::format("{}<key>RunAtLoad</key><true/>\n", kTop);
  text += fmt::format("{}<key>KeepAlive</key><true/>\n", kTop);
  text += entry(kTop, "StandardOutPath", "/dev/null");
  text += entry(kTop, "StandardErrorPath", "/dev/null");
  text += "</dict>\n</plist>\n";
  return text;
}

}  // namespace qb
