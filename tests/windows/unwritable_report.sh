#!/bin/sh
# korvanex.exe under Wine with a standard output that cannot be written: a
# full device, and a pipe whose reader has gone (SIGPIPE ignored, as Windows
# has none). Each run must end with its own status and one line saying why.
# Usage: unwritable_report.sh WINE EXE WORK
set -u
wine=$1 exe=$2 work=$3
rm -rf "$work" && mkdir -p "$work" || exit 1
failed=0

check() {  # what status err reason (a shell pattern)
    if [ "$2" != 5 ]; then
        echo "$1: status $2, expected 5"; failed=1
    fi
    # One line, in CR LF as the program writes text on Windows.
    err=$(tr -d '\r' < "$3")
    case $err in
        "korvanex: cannot write the report: "$4) ;;
        *) echo "$1: standard error is:"; printf '%s\n' "$err"
           echo "expected: korvanex: cannot write the report: $4"; failed=1 ;;
    esac
    case $err in *"
"*) echo "$1: more than one line on standard error"; failed=1 ;; esac
}

"$wine" "$exe" --normal > /dev/full 2> "$work/full.err"
check "a full device" $? "$work/full.err" "No space left on device"

# A pipe without a reader: the FIFO is opened for reading and writing, then
# for writing alone, and the first descriptor is closed before the run.
trap '' PIPE
mkfifo "$work/pipe" || exit 1
exec 3<> "$work/pipe"
exec 4> "$work/pipe"
exec 3<&-
"$wine" "$exe" --normal >&4 2> "$work/pipe.err"
# The C runtime names the cause as it maps the system's error: Wine's
# msvcrt says EINVAL for the pipe that is being closed.
check "a pipe whose reader has gone" $? "$work/pipe.err" "?*"
exec 4>&-

[ "$failed" = 0 ] && echo "both unwritable outputs end with status 5 and their reason"
exit "$failed"
