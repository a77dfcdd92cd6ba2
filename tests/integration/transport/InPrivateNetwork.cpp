// Every test of this program runs in a private network, where the network harness binds the
// transport's fixed local port and its unit answers from 127.0.0.2.

#include "support/PrivateNetwork.h"

namespace
{
[[maybe_unused]] const auto* const privateNetwork = ::testing::AddGlobalTestEnvironment (new PrivateNetworkEnvironment);
}
