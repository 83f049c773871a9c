/*
 * Builds candidate names from the prefix and a draw of a Mersenne Twister seeded once per call
 * from std::random_device, and hands each to `make`: Taken moves on to a fresh draw, while Made or
 * Failed ends the search.
 */
#include "io/temporary.h"

#include <random>

namespace korvanex::report {

namespace {

constexpr int kAttempts = 100;

}  // namespace

std::optional<std::string> claim_temporary_name(const std::string& prefix,
                                                const std::function<Claim(const std::string&)>& make,
                                                std::string& error) {
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string name = prefix + std::to_string(pick());
        switch (make(name)) {
            case Claim::Made:
                return name;
            case Claim::Failed:
                return std::nullopt;
            case Claim::Taken:
                break;
        }
    }
    // Reached only after kAttempts Taken answers; on Failed this function leaves `error`
    // untouched.
    error = "no free temporary name";
    return std::nullopt;
}

}  // namespace korvanex::report
