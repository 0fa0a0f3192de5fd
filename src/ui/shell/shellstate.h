#pragma once

#include <QString>

#include <optional>

namespace zarvo {

// Process-wide values of the app shell (live until the process ends).
namespace ShellState {
// A pass code from a web link that arrived before the navigator was ready; the onboarding
// screen takes it.
std::optional<QString> pendingPassCode();
void setPendingPassCode(std::optional<QString> code);
std::optional<QString> takePendingPassCode();

// The last "zarvonetworks:" link received; the networks page takes it.
std::optional<QString> pendingAddDeviceLink();
void setPendingAddDeviceLink(std::optional<QString> link);
std::optional<QString> takePendingAddDeviceLink();
}  // namespace ShellState

}  // namespace zarvo
