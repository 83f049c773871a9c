// The memory channel a module sits on, from the names firmware gives its
// slot. SMBIOS has no channel field: the locator ("DIMM_A1",
// "ChannelA-DIMM0", "CPU0_DIMM_C1") or the bank locator ("P0 CHANNEL A")
// usually names it, in one of a few styles (memory_channels.cpp lists them).
#pragma once

#include <optional>
#include <string>

namespace korvanex::report {

// A key that is the same for two modules on the same channel and differs
// for modules on different channels (the socket or controller included:
// "CPU0/C", "P0/A"); empty when neither name says.
std::optional<std::string> memory_channel(const std::string& locator, const std::string& bank_locator);

}  // namespace korvanex::report
