#pragma once
// The CLI's device listing and pickers: "devices", "move-device" and the "list" and "use"
// subcommands of "exit-node".
#include "cli/cli.h"

#include <vector>

namespace zarvo::cli {

const std::vector<Command> &deviceListCommands();

// "exit-node list [--for <device>]" and "exit-node use <exit> [--for <device>]"; nullopt for
// another subcommand.
QCoro::Task<std::optional<CommandResult>> exitNodePickerCommand(QStringList arguments);

}  // namespace zarvo::cli
