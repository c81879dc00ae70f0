/*
 * Opens libcurl at run time, runs its global set-up and hands out a table of its easy-interface
 * functions. The first load_libcurl call does this and later calls share the stored result,
 * success or failure.
 */
#include "platform/system/libcurl.hpp"

#include "platform/system/shared_library.hpp"

namespace qb {
namespace {

struct LoadedLibcurl {
  SharedLibrary library;
  Libcurl functions;
};

Result<LoadedLibcurl> open_libcurl() {
  auto library = SharedLibrary::open("libcurl.so.4");
  if (!library) return std::move(library).take_error();
  Libcurl f{};
  // Kept out of the table because it is called only here, before any caller can obtain easy_init.
  decltype(&curl_global_init) global_init = nullptr;
  QB_TRY(library->bind("curl_global_init", global_init));
  QB_TRY(library->bind("curl_easy_init", f.easy_init));
  QB_TRY(library->bind("curl_easy_cleanup", f.easy_cleanup));
  QB_TRY(library->bind("curl_easy_setopt", f.easy_setopt));
  QB_TRY(library->bind("curl_easy_perform", f.easy_perform));
  QB_TRY(library->bind("curl_easy_getinfo", f.easy_getinfo));
  QB_TRY(library->bind("curl_easy_strerror", f.easy_strerror));
  QB_TRY(library->bind("curl_slist_append", f.slist_append));
  QB_TRY(library->bind("curl_slist_free_all", f.slist_free_all));
  // Once, before any transfer: the global set-up is not safe to race with a first easy handle.
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("Unable to start libcurl.");
  return LoadedLibcurl{std::move(library).value(), f};
}

}  // namespace

Result<const Libcurl*> load_libcurl() {
  // Threads that arrive during the first load wait for it, so the global set-up runs once.
  static const Result<LoadedLibcurl> loaded = open_libcurl();
  if (!loaded) return fail(loaded.error());
  return &loaded->functions;
}

}  // namespace qb
