#pragma once
// The runtime release feed's manifest: strict reading (every key required, no key twice, exact
// types and ranges, unknown keys ignored), the archive for this platform, and the content
// checks the update check and the installation share.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qb {

struct ServiceRuntimeArtifact {
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  std::string archive_format;
};

struct ServiceRuntimeManifest {
  std::uint8_t schema_version = 0;
  std::string version;
  std::string minimum_client_version;
  std::map<std::string, ServiceRuntimeArtifact> artifacts;
};

// The reader's sentence on failure: "missing field `version`", "duplicate field `size`",
// "invalid type: string, expected u8 at `schemaVersion`", or the JSON syntax error.
Result<ServiceRuntimeManifest> parse_runtime_manifest(std::string_view bytes);

// "No local service runtime is available for {key}." when the manifest has none for `platform`.
Result<ServiceRuntimeArtifact> runtime_artifact_for_platform(const ServiceRuntimeManifest& manifest,
                                                             std::string_view platform);

// The first failing check: schema, version, client version, URL, format, size, digest.
Result<void> validate_runtime_manifest(const ServiceRuntimeManifest& manifest, const ServiceRuntimeArtifact& artifact,
                                       std::string_view client_version);

// 64 characters of 0-9, a-f or A-F.
bool is_sha256_hex(std::string_view text);

}  // namespace qb
