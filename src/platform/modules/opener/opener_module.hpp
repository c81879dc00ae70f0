#pragma once
// The "opener" shell module.
//
//   open_url {url, with?}       the desktop's default handler opens an address of the opener
//                               scope; naming a program (`with`) is refused
//   reveal_item_in_dir {path}   shows an existing absolute path in the file manager
//                               (org.freedesktop.FileManager1 ShowItems), else opens the folder
//                               that holds it. The item itself is never opened: it may be a
//                               program or a .desktop file.

#include <memory>

#include "platform/shell.hpp"

namespace qb {

std::unique_ptr<ShellModule> make_opener_module();

}  // namespace qb
