#pragma once
// Where the runtime release feed lives and how the download helper trusts it. The origin is a
// build setting, which QUORBITAL_UPDATE_HOST ("https://host[:port]") overrides at run time;
// QUORBITAL_UPDATE_CA_FILE names an extra certificate authority bundle for the feed, handed to
// curl through its own CURL_CA_BUNDLE variable. Verification is never turned off.

#include <string>
#include <string_view>
#include <vector>

namespace qb {

#if defined(__APPLE__) && defined(__aarch64__)
inline constexpr std::string_view kRuntimePlatformKey = "aarch64-apple-darwin";
#else
inline constexpr std::string_view kRuntimePlatformKey = "x86_64-unknown-linux-gnu";
#endif

inline constexpr std::string_view kRuntimeFeedPath = "/updates/latest-runtime.json";

// The configured origin followed by the feed's path; checked by validate_https_url before use.
std::string runtime_feed_url();

// The environment entries the curl child gets on top of the program's own.
std::vector<std::string> update_download_environment();

}  // namespace qb
