// Libraries opened on first use: what a missing library or function says, that each loads once and
// calls through, and that the program itself starts without them.

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/audio/libpulse.hpp"
#include "platform/system/libarchive.hpp"
#include "platform/system/libcurl.hpp"
#include "platform/system/shared_library.hpp"

namespace qb {
namespace {

TEST(SharedLibrary, SaysWhichLibraryOrFunctionIsMissing) {
  auto missing = SharedLibrary::open("libquorbital-missing.so.1");
  ASSERT_FALSE(missing);
  // The prefix is checked separately from the loader's own reason, whose full wording isn't pinned
  // down.
  EXPECT_TRUE(missing.error().starts_with("Unable to load libquorbital-missing.so.1: ")) << missing.error();
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();

  auto curl = SharedLibrary::open("libcurl.so.4");
  ASSERT_TRUE(curl) << curl.error();
  // Starts out null so the last check can show that a failed bind leaves no callable address
  // behind.
  void (*nothing)() = nullptr;
  auto bound = curl->bind("quorbital_no_such_function", nothing);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error(), "Unable to load libcurl.so.4: it has no quorbital_no_such_function.");
  EXPECT_EQ(nothing, nullptr);
}

TEST(SharedLibrary, EachLibraryLoadsOnceAndCallsThrough) {
  auto curl = load_libcurl();
  ASSERT_TRUE(curl) << curl.error();
  // Compares the loaded values inside the two results, so a second load has to hand back the very
  // same library object.
  EXPECT_EQ(*load_libcurl(), *curl);
  EXPECT_STREQ((*curl)->easy_strerror(CURLE_COULDNT_RESOLVE_HOST), "Couldn't resolve host name");
  EXPECT_TRUE(make_easy_handle(**curl));

  auto pulse = load_libpulse();
  ASSERT_TRUE(pulse) << pulse.error();
  EXPECT_EQ(*load_libpulse(), *pulse);
  EXPECT_STREQ((*pulse)->strerror(PA_ERR_CONNECTIONREFUSED), "Connection refused");

  auto archive = load_libarchive();
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(*load_libarchive(), *archive);
  ArchiveReader reader = make_tar_gz_reader(**archive);
  ASSERT_TRUE(reader);
  // Opening a path that doesn't exist needs no fixture file, and an error status still shows that
  // the call went through the bound function.
  EXPECT_NE((*archive)->read_open_filename(reader.get(), "/nonexistent/quorbital.tar.gz", 1024), ARCHIVE_OK);
}

// What the dynamic loader maps when the program starts, before any of its code runs.
std::string libraries_loaded_at_start() {
  // With this variable set, the glibc loader lists the shared libraries and exits without running
  // the program. The single quotes keep a path with spaces in one piece.
  const std::string command = std::string("LD_TRACE_LOADED_OBJECTS=1 '") + QB_PROGRAM_PATH + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string listing;
  // An empty listing can't pass unnoticed, because the test first requires a library that must be
  // there.
  if (!pipe) return listing;
  char buffer[4096];
  while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe.get())) listing.append(buffer, count);
  return listing;
}

TEST(SharedLibrary, TheProgramStartsWithoutSoundTransferArchiveOrSpeechLibraries) {
  const std::string listing = libraries_loaded_at_start();
  // Guards the checks below: if the trace had failed, every absent library would look correctly
  // absent.
  ASSERT_NE(listing.find("libwebkit2gtk-4.1.so"), std::string::npos) << listing;
  for (const char* library : {"libcurl.so", "libpulse.so", "libpulse-simple.so", "libarchive.so", "libespeak-ng.so",
                              "libsherpa-onnx-c-api.so", "libonnxruntime.so"}) {
    // A plain substring search; "libpulse.so" doesn't occur in "libpulse-simple.so", which is why
    // both names are listed.
    EXPECT_EQ(listing.find(library), std::string::npos) << library << " is loaded at start-up";
  }
}

}  // namespace
}  // namespace qb
