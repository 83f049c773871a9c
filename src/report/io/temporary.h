// The one routine that picks temporary names: a prefix and a random number,
// tried until the name is free. The outputs' temporary files, the probes that
// check an output can be written, and run's temporary folder all use it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace korvanex::report {

enum class Claim {
    Made,   // the file or folder was made under the name
    Taken,  // something has the name already: try another
    Failed  // a problem that another name would not solve
};

// Calls `make` with prefix + a random number until it claims a name, and
// returns that name; nullopt when `make` failed or no free name was found
// (`error` then says which).
std::optional<std::string> claim_temporary_name(const std::string& prefix,
                                                const std::function<Claim(const std::string&)>& make,
                                                std::string& error);

}  // namespace korvanex::report
