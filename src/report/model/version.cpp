/*
 * Returns the version string that the KORVANEX_REPORT_VERSION macro supplies.
 */
#include "model/version.h"

namespace korvanex::report {

const char* companion_version() { return KORVANEX_REPORT_VERSION; }

}  // namespace korvanex::report
