/*
 * Writes files for a page, checking every target against the allowed set before anything is
 * created. write_file does the whole job in one call. `open` instead stores a ReplacingFile under
 * a number, `write` appends to it, and `done` completes it and ends the number's use. The mutex
 * guards the table of open files and the counter.
 */
#include "platform/modules/fs/fs_module.hpp"

#include <fmt/format.h>

namespace qb {
namespace {

using nlohmann::json;

Result<std::string> bytes_of(const json& args) {
  auto data = args.find("data");
  if (data == args.end()) return fail("The data to write is missing.");
  if (data->is_string()) return data->get<std::string>();
  if (!data->is_array()) return fail("The data to write must be bytes or text.");
  std::string bytes;
  bytes.reserve(data->size());
  for (const auto& value : *data) {
    // The type is tested first because get() throws on a value that is not a number. The range
    // keeps the cast to one byte lossless, and one bad element rejects the whole array before
    // anything is written.
    if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > 255) {
      return fail("The data to write must be bytes or text.");
    }
    bytes.push_back(static_cast<char>(value.get<long long>()));
  }
  return bytes;
}

}  // namespace

Result<std::filesystem::path> FsModule::allowed_path(const json& args) const {
  auto path = args.find("path");
  if (path == args.end() || !path->is_string()) return fail("The file path is missing.");
  const std::filesystem::path target = path->get<std::string>();
  if (!allowed_->allows(target)) {
    return fail(fmt::format("Writing {} is not allowed: only a file picked in the save dialog can be written.",
                            target.string()));
  }
  // Returns the form that was compared with the allowed set, so the file created is the one that
  // was checked.
  return normal_absolute_path(target);
}

Result<json> FsModule::open(const json& args) {
  auto target = allowed_path(args);
  if (!target) return std::move(target).take_error();
  const json options = args.value("options", json::object());
  // `write` defaults to false, so a request without options is refused, as is one that asks for
  // reading as well as writing.
  if (!options.is_object() || !options.value("write", false) || options.value("read", false)) {
    return fail("A file can be opened for writing only.");
  }
  // The temporary file is created before the lock is taken, so this disk work does not hold up
  // calls on other open files.
  auto file = ReplacingFile::create(*target);
  if (!file) return std::move(file).take_error();
  std::lock_guard lock(mutex_);
  const int rid = next_rid_++;
  open_files_.emplace(rid, std::move(file).value());
  return json{{"rid", rid}};
}

Result<json> FsModule::write(const json& args) {
  auto bytes = bytes_of(args);
  if (!bytes) return std::move(bytes).take_error();
  auto rid = args.find("rid");
  // Held through the write and the finish, so no other call can erase the entry in use or mix its
  // bytes into this block.
  std::lock_guard lock(mutex_);
  // A missing or non-integer `rid` is treated like an unknown one.
  auto found = rid != args.end() && rid->is_number_integer() ? open_files_.find(rid->get<int>()) : open_files_.end();
  if (found == open_files_.end()) return fail("This file is not open.");
  auto written = found->second.write(*bytes);
  // finish runs only after a successful write, and its result replaces `written`, so a failed
  // rename reaches the page as an error.
  if (written && args.value("done", false)) written = found->second.finish();
  if (!written || args.value("done", false)) open_files_.erase(found);  // a failed file is dropped, the old one stays
  if (!written) return std::move(written).take_error();
  // Counts bytes, not characters: the text "é" counts as 2 in UTF-8.
  return json(bytes->size());
}

Result<json> FsModule::write_file(const json& args) {
  auto target = allowed_path(args);
  if (!target) return std::move(target).take_error();
  auto bytes = bytes_of(args);
  if (!bytes) return std::move(bytes).take_error();
  auto file = ReplacingFile::create(*target);
  if (!file) return std::move(file).take_error();
  // Leaving before finish has succeeded destroys `file`, and its destructor removes the temporary
  // file.
  QB_TRY(file->write(*bytes));
  QB_TRY(file->finish());
  return json(nullptr);
}

void FsModule::call(std::string_view operation, const json& args, std::string_view, BridgeResponder respond) {
  if (!args.is_object()) {
    respond(fail("The arguments must be an object."));
  } else if (operation == "open") {
    respond(open(args));
  } else if (operation == "write") {
    respond(write(args));
  } else if (operation == "write_file") {
    respond(write_file(args));
  } else {
    respond(fail(fmt::format("fs.{} is not an operation of file access.", operation)));
  }
}

}  // namespace qb
