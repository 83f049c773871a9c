// The memory channel a module sits on, from the names firmware gives its
// slot. SMBIOS has no channel field: the locator ("DIMM_A1",
// "ChannelA-DIMM0", "CPU0_DIMM_C1") or the bank locator ("P0 CHANNEL A")
// usually names it, in one of a few styles (memory_channels.cpp lists them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvanex::report {

// A key that is the same for two modules on the same channel and differs
// for modules on different channels (the socket or controller included:
// "CPU0/C", "P0/A"); empty when neither name says.
std::optional<std::string> memory_channel(const std::string& locator, const std::string& bank_locator);

// The socket (processor) number the names give: "CPU1_DIMM_A1" 1,
// "PROC 2 DIMM 1" 2, "DIMM_P0_A0" 0, "Node1_Dimm0" 1; empty when neither
// name has one. Numbers are as the board counts (from 0 or from 1): only
// their order places modules on NUMA nodes.
std::optional<std::uint32_t> memory_socket(const std::string& locator, const std::string& bank_locator);

}  // namespace korvanex::report
