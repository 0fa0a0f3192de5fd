#pragma once
// "zarvo pass <code|link> [--device <device>]... [--redeem]": validates a Quellan pass and lists
// the devices that may take part; with --redeem redeems it for the named devices (this device
// when none is named), with the rules and texts of the pass screen.
#include "cli/cli.h"

#include <vector>

namespace zarvo::cli {

const std::vector<Command> &passCommands();

}  // namespace zarvo::cli
