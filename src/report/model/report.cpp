/*
 * Gives each report outcome its lowercase name; a value outside the four listed falls through to
 * "incomplete".
 */
#include "model/report.h"

namespace korvanex::report {

const char* outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::Pass:
            return "pass";
        case Outcome::Mismatch:
            return "mismatch";
        case Outcome::Unsupported:
            return "unsupported";
        case Outcome::Incomplete:
            break;
    }
    return "incomplete";
}

}  // namespace korvanex::report
