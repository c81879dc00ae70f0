#pragma once
// The release feed of desktop updates: {version, notes, pub_date, platforms {"linux-x86_64":
// {url, signature}}}. Only a valid release version newer than the running one is an offer.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qb {

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::string date;       // the feed's pub_date, empty when absent
  std::string body;       // the release notes, empty when absent
  std::string url;        // HTTPS address of the .tar.gz
  std::string signature;  // Base64 text of the minisign signature file
};

// None when the feed's version is not newer than `current_version`.
Result<std::optional<UpdateOffer>> read_update_feed(std::string_view feed, std::string_view current_version);

}  // namespace qb
