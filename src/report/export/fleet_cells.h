// The cells that every output of a fleet shares: a host's group, a group's
// figure with its band, the line of counts, a group's hardware.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "analysis/fleet.h"

namespace korvanex::report {

// "GenuineIntel family 6 model 158 stepping 10, 8 CPUs, 15.6 GiB, buffer
// 268500977 bytes"
std::string group_label(const FleetGroup& group);

// The id of the host's group; "-" without one.
std::string group_id(const Fleet& fleet, const FleetHost& host);

// A group's median of `figure`, with its band where the fleet judges hosts
// by it; "-" without hosts.
std::string group_figure_text(const FleetGroup& group, const Figure& figure);

// "12 hosts: 10 ok, 1 slow, 0 mismatch, 1 failed, 0 missing"
std::string counts_line(const Fleet& fleet);

// A host as a flat JSON object, the row of the JSON and CSV exports.
nlohmann::ordered_json host_json(const Fleet& fleet, const FleetHost& host);

}  // namespace korvanex::report
