/*
 * Keeps both pending deep-link values in one function-local static, so they live until the process
 * ends. The take functions hand a value out and clear it, so it is delivered once, while the plain
 * getters leave it in place and a set replaces any earlier value.
 */
#include "ui/shell/shellstate.h"

namespace zarvo::ShellState {

namespace {
struct Values {
    std::optional<QString> pendingPassCode;
    std::optional<QString> pendingAddDeviceLink;
};
Values &values()
{
    static Values v;
    return v;
}
}  // namespace

std::optional<QString> pendingPassCode() { return values().pendingPassCode; }
void setPendingPassCode(std::optional<QString> code) { values().pendingPassCode = std::move(code); }
std::optional<QString> takePendingPassCode() { return std::exchange(values().pendingPassCode, std::nullopt); }

std::optional<QString> pendingAddDeviceLink() { return values().pendingAddDeviceLink; }
void setPendingAddDeviceLink(std::optional<QString> link) { values().pendingAddDeviceLink = std::move(link); }
std::optional<QString> takePendingAddDeviceLink() { return std::exchange(values().pendingAddDeviceLink, std::nullopt); }

}  // namespace zarvo::ShellState
