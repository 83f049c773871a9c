/*
 * Entry point: hands the arguments to run_report and returns its exit status.
 */
#include "app/report.h"

int main(int argc, char** argv) { return korvanex::run_report(argc, argv); }
