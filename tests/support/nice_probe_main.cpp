// The program as the tests build it to see its priority: the same run, then
// one more line on standard error with the nice value the run ended with.
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>

#include "app/report.h"

int main(int argc, char** argv) {
    const int status = korvanex::run_report(argc, argv);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno == 0) std::fprintf(stderr, "nice %d\n", nice);
    return status;
}
