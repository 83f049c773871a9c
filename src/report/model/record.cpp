/*
 * Decides pass or fail for a run and maps each report outcome to a status number; an outcome other
 * than Pass, Mismatch or Unsupported gives 3.
 */
#include "model/record.h"

namespace korvanex::report {

bool run_passed(const RunRecord& run) {
    return run.status == 0 && run.parsed && run.report.outcome == Outcome::Pass;
}

int outcome_status(Outcome outcome) {
    switch (outcome) {
        case Outcome::Pass:
            return 0;
        case Outcome::Mismatch:
            return 1;
        case Outcome::Unsupported:
            return 2;
        case Outcome::Incomplete:
            break;
    }
    return 3;
}

}  // namespace korvanex::report
