#pragma once
// The tunnel commands of the CLI: "up", "down", "tunnel" and "exit-node status".
#include "cli/cli.h"

#include <optional>
#include <vector>

namespace zarvo::cli {

// The commands, to be listed after the other commands of the table.
const std::vector<Command> &tunnelCommands();

// Without the host process, the CLI answers the helper channel itself, and waits for approval on
// the terminal instead of in a dialog. Done before any tunnel operation.
void prepareTunnelControl();

// Starts the tunnel with the current network's configuration (as the app does once a network was
// created or joined). Fails with a reason when there is no configuration or it did not come up.
QCoro::Task<CommandResult> startTunnelForCurrentNetwork();

// Lets the tunnel manager reach the tunnel helper from the CLI (idempotent).
void prepareTunnelControl();

// How long the CLI waits for the user to approve the tunnel helper, polling every 2 s.
inline constexpr qint64 kHelperApprovalTimeoutMs = 120'000;
inline constexpr qint64 kHelperApprovalPollMs = 2'000;
// Whether the CLI waits for that approval. By default only when standard input is a terminal;
// otherwise it prints how to grant access and the start answers no at once.
void setHelperApprovalInteractive(std::optional<bool> interactive);

}  // namespace zarvo::cli
