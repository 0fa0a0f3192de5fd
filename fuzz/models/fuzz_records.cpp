// Feeds one input to every record reader. A record that reads must write, and its written form
// must read back. Records whose reading is lossless must read back equal; for the others (values
// normalised on the first read, fields that are read but never written) the written form must be
// stable from the second round on.
#include "core/models/certificate.h"
#include "core/models/device.h"
#include "core/models/exit_node.h"
#include "core/models/group.h"
#include "core/models/network.h"
#include "core/models/notification.h"
#include "core/models/pending.h"
#include "core/models/security.h"
#include "core/models/vpn_server.h"
#include "core/models/wg_config.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// lossless: the first read already gives the written record.
template <typename T>
void exercise(std::string_view text, bool lossless)
{
    auto r1 = T::fromJsonText(text);
    if (!r1)
        return;
    const std::string w1 = r1->toJsonText();
    auto r2 = T::fromJsonText(w1);
    check(r2.has_value());
    if (lossless)
        check(*r2 == *r1);
    const std::string w2 = r2->toJsonText();
    auto r3 = T::fromJsonText(w2);
    check(r3.has_value());
    check(*r3 == *r2);
    check(r3->toJsonText() == w2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace zarvo;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    exercise<CurveKeyModel>(text, true);
    exercise<SignedZarvoObject>(text, true);
    exercise<EncryptedObject>(text, true);
    exercise<WgInterfaceModel>(text, true);
    exercise<WgPeerModel>(text, true);
    exercise<WgConfigModel>(text, true);
    exercise<ExitNode>(text, false);          // peers are not written
    exercise<DeviceInfo>(text, true);
    exercise<Device>(text, false);            // exit-node peers are not written
    exercise<DeviceList>(text, false);
    exercise<GroupModel>(text, false);
    exercise<NetworkSetupResponse>(text, false);  // an absent error comes back as "null"
    exercise<NetworkSetupRequest>(text, true);
    exercise<ZarvoNetworkModel>(text, false);
    exercise<NetworkDataModel>(text, true);
    exercise<NotificationModel>(text, true);
    exercise<WarningModel>(text, true);
    exercise<PendingResponse>(text, true);
    exercise<ZarvoCertificate>(text, true);
    exercise<CountryRegionModel>(text, true);
    exercise<VirtualMachine>(text, true);
    return 0;
}
