#pragma once
// The native commands the interface can call: one line per command.

#include <span>

#include "commands/command_binding.hpp"

namespace qb {

std::span<const CommandSpec> command_table();

}  // namespace qb
