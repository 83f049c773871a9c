// korvanex-report's version: the project's one version, from project().
#pragma once

namespace korvanex::report {

// "1.0.0"
const char* companion_version();

}  // namespace korvanex::report
