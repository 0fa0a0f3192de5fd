#pragma once
// The device and hub commands of the CLI: "add-device", "remove-device", "rename-device", "hub"
// (create, delete) and the exit-node subcommands "stop", "broadcast" and "unbroadcast". They run
// the networks page's actions (DeviceActions) with the same guards and texts.
#include "cli/cli.h"

#include <vector>

namespace zarvo::cli {

// The commands, to be listed after the other commands of the table.
const std::vector<Command> &deviceCommands();

// "exit-node stop|broadcast|unbroadcast ...": whether the subcommand is one of these, and running it.
bool isDeviceExitNodeSubcommand(const QString &name);
QCoro::Task<CommandResult> deviceExitNodeCommand(QStringList arguments);

}  // namespace zarvo::cli
