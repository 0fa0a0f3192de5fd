#pragma once
// "zarvo join [--timeout S]": this device joins a network with a pairing code, as the pairing
// screen does.
#include "cli/cli.h"

#include <vector>

namespace zarvo::cli {

const std::vector<Command> &joinCommands();

}  // namespace zarvo::cli
