// Every test of this program runs in a private network: they bind the transport's fixed local port
// and send from 127.0.0.x addresses.

#include "support/PrivateNetwork.h"

namespace
{
[[maybe_unused]] const auto* const privateNetwork = ::testing::AddGlobalTestEnvironment (new PrivateNetworkEnvironment);
}
