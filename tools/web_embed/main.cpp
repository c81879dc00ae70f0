// qb_web_embed: turns a static web build into the C++ tables of the stored web interface.
//
//   qb_web_embed --input <web build folder> --output-dir <folder> --name <identifier>
//
// writes <folder>/<identifier>.hpp and <folder>/<identifier>.cpp.

#include <fmt/format.h>
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "web_embed/web_build_reader.hpp"
#include "web_embed/web_tables_writer.hpp"

namespace {

namespace fs = std::filesystem;

// A field left empty means that its option was not given, which parse_arguments relies on for its
// final check.
struct Arguments {
  fs::path input, output_dir;
  std::string name;
};

// Reads flag and value pairs in any order; a repeated flag overwrites the earlier value.
qb::Result<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--input") arguments.input = argv[i + 1];
    else if (flag == "--output-dir") arguments.output_dir = argv[i + 1];
    else if (flag == "--name") arguments.name = argv[i + 1];
    else return qb::fail(fmt::format("Unknown option {}.", flag));
  }
  // argv[0] plus whole pairs makes argc odd, 7 for the three options. An even argc means a flag
  // without its value, which the loop above leaves unread.
  if (argc % 2 == 0 || arguments.input.empty() || arguments.output_dir.empty() || arguments.name.empty()) {
    return qb::fail("Usage: qb_web_embed --input <folder> --output-dir <folder> --name <identifier>");
  }
  return arguments;
}

// Replaces an existing file. Binary mode keeps the line endings identical on all platforms.
qb::Result<void> write_file(const fs::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Stream errors stick, so this one check after the flush also covers a failed open or write.
  if (!out.flush()) return qb::fail(fmt::format("Could not write {}.", path.string()));
  return {};
}

// Reads the build, then generates both texts in memory, and touches the output folder after both
// have succeeded. A bad input folder therefore leaves earlier generated files as they were.
qb::Result<void> run(int argc, char** argv) {
  auto arguments = parse_arguments(argc, argv);
  if (!arguments) return std::move(arguments).take_error();
  auto tables = qb::tools::read_web_build(arguments->input);
  if (!tables) return std::move(tables).take_error();
  auto generated = qb::tools::write_web_tables(*tables, arguments->name);
  if (!generated) return std::move(generated).take_error();

  std::error_code error;
  // The return value is false for a folder that already exists, so the error code decides instead.
  fs::create_directories(arguments->output_dir, error);
  if (error) return qb::fail(fmt::format("Could not create {}: {}.", arguments->output_dir.string(), error.message()));
  QB_TRY(write_file(arguments->output_dir / (arguments->name + ".hpp"), generated->header));
  QB_TRY(write_file(arguments->output_dir / (arguments->name + ".cpp"), generated->source));

  // Totals for the summary line, comparing compressed with original bytes.
  std::size_t stored = 0, unpacked = 0;
  for (const auto& file : tables->files) {
    stored += file.brotli.size();
    unpacked += file.size;
  }
  fmt::print("qb_web_embed: {} files, {} pages, {} script digests; {} bytes stored, {} unpacked\n",
             tables->files.size(), tables->pages.size(), tables->script_hashes.size(), stored, unpacked);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before run(), which hashes scripts with libsodium. A negative result is a failure;
  // 1 means it was already initialised.
  if (sodium_init() < 0) {
    std::fputs("qb_web_embed: libsodium could not start\n", stderr);
    return 1;
  }
  auto result = run(argc, argv);
  if (!result) {
    std::fprintf(stderr, "qb_web_embed: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
