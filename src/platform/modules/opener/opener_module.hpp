#pragma once
// The "opener" shell module.
//
//   open_url {url, with?}       the desktop's default handler opens an address of the opener
//                               scope; naming a program (`with`) is refused
//   reveal_item_in_dir {path}   shows an existing absolute path in the file manager
//                               (org.freedesktop.FileManager1 ShowItems), else opens the folder
//                               that holds it. The item itself is never opened: it may be a
//                               program or a .desktop file.
//
// In test mode an address that open_url accepts can be appended to a file instead of being handed
// to the desktop, so tests can follow a sign-in without a browser.

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/shell/shell.hpp"

namespace qb {

// The file named by QUORBITAL_OPENED_URLS_FILE, read only in test mode.
std::optional<std::filesystem::path> opened_urls_file_for_tests(bool test_mode);

// With `record_to`, open_url appends each accepted address as one line to that file (created
// 0600) instead of opening it.
std::unique_ptr<ShellModule> make_opener_module(std::optional<std::filesystem::path> record_to = std::nullopt);

}  // namespace qb
