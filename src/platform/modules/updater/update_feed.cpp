/*
 * Turns the JSON text of the release feed into an update offer, an empty result when there is
 * nothing newer, or an error. The checks run in order: JSON shape, version, comparison with the
 * running version, then the platform's address and signature.
 */
#include "platform/modules/updater/update_feed.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/release_version.hpp"

namespace qb {
namespace {

// A missing member and one that is not a string both give an empty string, which the later checks
// reject where the value is required.
std::string text_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

Result<std::optional<UpdateOffer>> read_update_feed(std::string_view feed, std::string_view current_version) {
  // The `false` turns off exceptions; a parse failure gives a discarded value instead.
  auto json = nlohmann::json::parse(feed, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return fail("The update feed is not valid JSON.");
  UpdateOffer offer{.version = text_member(json, "version"),
                    .current_version = std::string(current_version),
                    .date = text_member(json, "pub_date"),
                    .body = text_member(json, "notes"),
                    .url = {},
                    .signature = {}};
  if (!is_release_version(offer.version)) {
    return fail(fmt::format("The update feed names no valid release version (\u201c{}\u201d).", offer.version));
  }
  auto order = compare_release_versions(offer.version, current_version);
  // Decided before the platform lookup, so a feed that is not newer gives no error for lacking
  // this platform. Versions that cannot be compared also give no offer.
  if (!order || *order != std::strong_ordering::greater) return std::optional<UpdateOffer>();

  auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object() || !platforms->contains(kUpdatePlatform) ||
      !(*platforms)[std::string(kUpdatePlatform)].is_object()) {
    return fail(fmt::format("The update feed has no release for {}.", kUpdatePlatform));
  }
  const auto& release = (*platforms)[std::string(kUpdatePlatform)];
  offer.url = text_member(release, "url");
  offer.signature = text_member(release, "signature");
  if (!offer.url.starts_with("https://")) return fail("The update download must use HTTPS.");
  // Refused here, before a download that could not be verified.
  if (offer.signature.empty()) return fail("The update feed gives no signature for the release.");
  return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace qb
