#pragma once
// libcurl, loaded on the first transfer.

#include <curl/curl.h>

#include <memory>

#include "base/result.hpp"

namespace qb {

struct Libcurl {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// An easy handle, cleaned up by the library that made it.
struct CurlEasyCleanup {
  const Libcurl* libcurl;
  void operator()(CURL* handle) const { libcurl->easy_cleanup(handle); }
};
using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyCleanup>;

inline CurlEasyHandle make_easy_handle(const Libcurl& libcurl) {
  return CurlEasyHandle(libcurl.easy_init(), CurlEasyCleanup{&libcurl});
}

inline const Libcurl& libcurl_of(const CurlEasyHandle& handle) { return *handle.get_deleter().libcurl; }

// The library with its global state set up, loaded once for the process; or why it cannot be.
Result<const Libcurl*> load_libcurl();

}  // namespace qb
