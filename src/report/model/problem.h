// What went wrong with an input, as the library returns it: the file and
// the reason. Only the command line prints it, with the program's name.
#pragma once

#include <string>

namespace korvanex::report {

struct InputProblem {
    std::string path;    // as shown: "<stdin>" for standard input
    std::string reason;  // "No such file or directory", "line 3: expected ..."
};

// "PATH: reason"
inline std::string describe(const InputProblem& problem) { return problem.path + ": " + problem.reason; }

}  // namespace korvanex::report
