/*
 * Gives the tests a running release feed and the means to fill it. A test describes entries, turns
 * them into archive bytes in memory, stores those in the feed and publishes a manifest with their
 * address, size and digest. The feed runs as a separate process and shares only a directory with
 * the tests: it reports its port through a file there, and the tests steer it by writing files. A
 * failed start does not throw, so `ready()` has to be checked before an address is used.
 */
#pragma once
// Real parts for the feed and installation tests: the loopback HTTPS release feed (a Node
// program with a certificate authority made for it at start), tar.gz archives written entry by
// entry with libarchive, and manifests built from a stored template.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "test_support.hpp"

namespace qb::testing_support {

// The feed server, serving `root()`: the manifest from updates/latest-runtime.json, files from
// files/ and the /control/ routes. Stopped when dropped.
class LoopbackFeed {
 public:
  // Starts the server and waits until it has written its port file, so a feed that is ready can be
  // used at once.
  LoopbackFeed() {
    fs::create_directories(root() / "updates");
    fs::create_directories(root() / "files");
    const std::string port_file = (root() / "port").string();
    // Owns the strings that `argv` points into, so it must be complete before the pointers are
    // taken and stay alive until the spawn call returns.
    std::vector<std::string> words{QB_NODE_PROGRAM, QB_FEED_SERVER, "--root", root().string(), "--port-file", port_file};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    // The argument list has to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is discarded; error messages from the server still reach the test's
    // output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // `posix_spawn` returns its error instead of setting `errno`, and the pid is unspecified after
    // a failure. Setting -1 makes the wait loop and the destructor skip a process that does not
    // exist.
    if (posix_spawn(&pid_, words.front().c_str(), &actions, nullptr, argv.data(), ::environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Waits at most 300 times 50 ms, 15 seconds, and not at all if the spawn failed.
    for (int attempt = 0; attempt < 300 && pid_ > 0 && !fs::exists(port_file); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fs::exists(port_file)) port_ = static_cast<std::uint16_t>(std::stoi(read_text(port_file)));
  }
  ~LoopbackFeed() {
    // Without this, `kill` with -1 would signal every process the user may signal, and 0 would hit
    // the test's own process group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Reaps the child so that no zombie stays, and makes sure the server has ended before its
    // directory is removed with the members.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // A copy would stop the same process a second time.
  LoopbackFeed(const LoopbackFeed&) = delete;
  LoopbackFeed& operator=(const LoopbackFeed&) = delete;

  // The port stays 0 if the server could not be started or did not report in time.
  bool ready() const { return port_ != 0; }
  fs::path root() const { return directory_.path(); }
  std::string origin() const { return fmt::format("https://127.0.0.1:{}", port_); }
  // `route` must begin with a slash, as it is appended directly to the port.
  std::string url(const std::string& route) const { return origin() + route; }
  fs::path ca_file() const { return root() / "tls" / "ca.pem"; }
  fs::path manifest_file() const { return root() / "updates" / "latest-runtime.json"; }

  void serve_manifest_text(const std::string& text) const { write_text(manifest_file(), text); }
  void serve_manifest(const nlohmann::json& manifest) const { serve_manifest_text(manifest.dump(2)); }
  void redirect_manifest_to(const std::string& location) const {
    // The redirect lives in a file next to the manifest and stays in force until that file is
    // removed, so a test that changes its mind has to delete it.
    write_text(fs::path(manifest_file().string() + ".location"), location);
  }
  // The manifest, then a body that never ends.
  void serve_manifest_endlessly(const nlohmann::json& manifest) const {
    serve_manifest(manifest);
    // Written empty: its presence is the signal, not its content.
    write_text(fs::path(manifest_file().string() + ".endless"), "");
  }
  // Stores `bytes` as files/NAME and answers its address.
  std::string serve_file(const std::string& name, const std::string& bytes) const {
    // Storing under a name already used replaces the earlier bytes while the address stays the
    // same.
    write_text(root() / "files" / name, bytes);
    return url("/files/" + name);
  }

 private:
  TempDir directory_{"feed"};
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// Produces 64 lower-case digits for the 32 bytes. The width of two keeps leading zeros: a byte of
// 10 becomes "0a" and not "a".
inline std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string text;
  for (unsigned int i = 0; i < length; ++i) text += fmt::format("{:02x}", digest[i]);
  return text;
}

// One archive entry as written; a link target for the link kinds.
struct ArchiveEntry {
  enum class Kind { file, directory, symlink, hardlink, fifo };
  std::string path;
  Kind kind = Kind::file;
  std::string content;
  unsigned mode = 0644;
  std::string link_target;

  // Paths are taken as given, without tidying, so "../x" or "/etc/x" gets into the archive
  // unchanged. The mode may carry setuid bits such as 04755.
  static ArchiveEntry file(std::string path, std::string content, unsigned mode = 0644) {
    return ArchiveEntry{std::move(path), Kind::file, std::move(content), mode, {}};
  }
  static ArchiveEntry directory(std::string path) { return ArchiveEntry{std::move(path), Kind::directory, {}, 0755, {}}; }
  static ArchiveEntry symlink(std::string path, std::string target) {
    return ArchiveEntry{std::move(path), Kind::symlink, {}, 0777, std::move(target)};
  }
  static ArchiveEntry hardlink(std::string path, std::string target) {
    return ArchiveEntry{std::move(path), Kind::hardlink, {}, 0644, std::move(target)};
  }
  static ArchiveEntry fifo(std::string path) { return ArchiveEntry{std::move(path), Kind::fifo, {}, 0644, {}}; }
};

using ArchiveWriter = std::unique_ptr<struct archive, int (*)(struct archive*)>;

// Collects everything `writer` writes into `bytes`.
inline void open_in_memory(struct archive* writer, std::string& bytes) {
  // Turns off padding of the last block, which libarchive would otherwise fill up to its full
  // block size. The collected bytes then end where the stream ends.
  archive_write_set_bytes_in_last_block(writer, 1);
  archive_write_open(
      writer, &bytes, nullptr,
      [](struct archive*, void* sink, const void* buffer, std::size_t length) -> la_ssize_t {
        // May be called several times, so it appends. Returning the full length reports all of it
        // as written. The string behind `sink` must outlive the writer's use of it.
        static_cast<std::string*>(sink)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
}

// The entries as an uncompressed tar (GNU format, so long names are stored as such).
inline std::string tar(const std::vector<ArchiveEntry>& entries) {
  ArchiveWriter writer(archive_write_new(), archive_write_free);
  archive_write_set_format_gnutar(writer.get());
  std::string bytes;
  open_in_memory(writer.get(), bytes);
  for (const auto& item : entries) {
    std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(archive_entry_new(),
                                                                                 archive_entry_free);
    archive_entry_set_pathname(entry.get(), item.path.c_str());
    archive_entry_set_perm(entry.get(), item.mode);
    // A fixed time, so the archive's bytes do not depend on when the test runs.
    archive_entry_set_mtime(entry.get(), 946684800, 0);
    switch (item.kind) {
      case ArchiveEntry::Kind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The size goes into the header, which is written before the content, so it has to be set
        // here.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
        break;
      case ArchiveEntry::Kind::directory: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
      case ArchiveEntry::Kind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), item.link_target.c_str());
        break;
      case ArchiveEntry::Kind::hardlink:
        // Tar has no separate file type for a hard link: the entry is a regular file, and setting
        // the link target is what makes it a link.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), item.link_target.c_str());
        break;
      case ArchiveEntry::Kind::fifo: archive_entry_set_filetype(entry.get(), AE_IFIFO); break;
    }
    archive_write_header(writer.get(), entry.get());
    if (!item.content.empty()) archive_write_data(writer.get(), item.content.data(), item.content.size());
  }
  // Closing writes the end-of-archive records through the callback, so it has to happen before
  // `bytes` is returned.
  archive_write_close(writer.get());
  return bytes;
}

// `bytes` compressed as they are through `add_filter`.
inline std::string compressed(const std::string& bytes, int (*add_filter)(struct archive*)) {
  ArchiveWriter writer(archive_write_new(), archive_write_free);
  // The raw format adds no container of its own: the output is just the compressed input. That
  // lets a plain tar, damaged bytes or an already compressed archive be wrapped alike.
  archive_write_set_format_raw(writer.get());
  // The filter has to be in place before the writer is opened.
  add_filter(writer.get());
  std::string output;
  open_in_memory(writer.get(), output);
  std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(archive_entry_new(), archive_entry_free);
  // Libarchive wants an entry even here, but the raw format does not store its name.
  archive_entry_set_pathname(entry.get(), "data");
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
  archive_write_header(writer.get(), entry.get());
  archive_write_data(writer.get(), bytes.data(), bytes.size());
  // Flushes what the compressor still holds; without it the stream would lack its end.
  archive_write_close(writer.get());
  return output;
}

inline std::string gzip(const std::string& bytes) { return compressed(bytes, archive_write_add_filter_gzip); }
inline std::string tar_gz(const std::vector<ArchiveEntry>& entries) { return gzip(tar(entries)); }
// The same tar as `tar_gz` builds, so the two results differ only in their compression.
inline std::string tar_bz2(const std::vector<ArchiveEntry>& entries) {
  return compressed(tar(entries), archive_write_add_filter_bzip2);
}

// The stored manifest template with this platform's artifact pointing at `url`.
inline nlohmann::json manifest_for(const std::string& version, const std::string& url, const std::string& archive) {
  // Parsed afresh on each call, so a test can change its manifest without affecting the next one.
  nlohmann::json manifest = nlohmann::json::parse(read_text(fs::path(QB_RUNTIME_FIXTURES_DIR) / "manifest.json"));
  manifest["version"] = version;
  auto& artifact = manifest["artifacts"]["x86_64-unknown-linux-gnu"];
  artifact["url"] = url;
  // Size and digest come from `archive`, not from what `url` really serves. Passing matching bytes
  // gives a truthful manifest, and passing others describes a transfer that cannot match.
  artifact["size"] = archive.size();
  artifact["sha256"] = sha256_hex(archive);
  return manifest;
}

}  // namespace qb::testing_support
