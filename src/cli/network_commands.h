#pragma once
// The CLI's commands that move between this device's networks: "networks", "switch", "rename"
// and "leave".
#include "cli/cli.h"

#include <vector>

namespace zarvo::cli {

const std::vector<Command> &networkCommands();

}  // namespace zarvo::cli
