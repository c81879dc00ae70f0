/*
 * Turns a profile's endpoint into its health address and judges the service by the status code
 * that address returns. profile_health_url does the filtering, and profile_endpoint_is_healthy
 * takes its result without parsing it again, only holding libcurl to http and https. Failing to
 * load or set up libcurl reads as unhealthy, not as a separate error.
 */
#include "service_manager/profile_health.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "platform/system/libcurl.hpp"

namespace qb {
namespace {

// Stops the transfer at the first body bytes: only the status matters.
std::size_t refuse_body(char*, std::size_t, std::size_t, void*) { return 0; }

}  // namespace

std::optional<std::string> profile_health_url(std::string_view endpoint) {
  auto parsed = boost::urls::parse_absolute_uri(endpoint);
  if (!parsed) return std::nullopt;
  boost::urls::url url(*parsed);
  if (url.scheme() != "http" && url.scheme() != "https") return std::nullopt;
  if (!url.has_authority() || url.host().empty()) return std::nullopt;
  if (url.has_userinfo() || url.has_query() || url.has_fragment()) return std::nullopt;
  std::string path(url.encoded_path());
  while (!path.empty() && path.back() == '/') path.pop_back();
  url.set_encoded_path(path + "/health");
  return std::string(url.buffer());
}

bool profile_endpoint_is_healthy(const std::string& health_url) {
  auto loaded = load_libcurl();
  if (!loaded) return false;
  const Libcurl& libcurl = **loaded;
  CurlEasyHandle handle = make_easy_handle(libcurl);
  if (!handle) return false;
  CURL* curl = handle.get();
  // One refused option abandons the request, so it is not sent with weaker settings.
  // CURLOPT_NOSIGNAL keeps libcurl's timeouts from using signals, which matters in a program with
  // several threads.
  if (libcurl.easy_setopt(curl, CURLOPT_URL, health_url.c_str()) != CURLE_OK ||
      libcurl.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
      libcurl.easy_setopt(curl, CURLOPT_HTTPGET, 1L) != CURLE_OK ||
      libcurl.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) != CURLE_OK ||
      libcurl.easy_setopt(curl, CURLOPT_TIMEOUT_MS, 3000L) != CURLE_OK ||
      libcurl.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) != CURLE_OK ||
      libcurl.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) != CURLE_OK ||
      libcurl.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) != CURLE_OK ||
      libcurl.easy_setopt(curl, CURLOPT_WRITEFUNCTION, refuse_body) != CURLE_OK) {
    return false;
  }
  const CURLcode outcome = libcurl.easy_perform(curl);
  // A non-empty body ends in CURLE_WRITE_ERROR because refuse_body accepts no bytes; the status
  // line has arrived by then. An empty body ends in CURLE_OK.
  if (outcome != CURLE_OK && outcome != CURLE_WRITE_ERROR) return false;
  long status = 0;
  if (libcurl.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return false;
  return status >= 200 && status <= 299;
}

}  // namespace qb
