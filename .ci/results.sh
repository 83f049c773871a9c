# The failed tests of a run, from the JUnit file that the ci test preset has
# ctest write. Sourced by .ci/run.

# failed_tests <JUnit file>: the name of each test that failed or timed out,
# one a line, as ctest names them.
failed_tests() {
  sed -n 's/.*<testcase name="\([^"]*\)" classname="[^"]*" time="[^"]*" status="fail".*/\1/p' "$1" |
    sed 's/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&apos;/'"'"'/g; s/&amp;/\&/g'
}

# failure_summary <JUnit file>: the last lines of a failed run: how many
# tests failed, and their names, one a line; or that no test ran.
failure_summary() {
  local failed
  if [[ ! -f $1 ]]; then
    echo "no test ran: the configure or build step failed (above)"
    return
  fi
  mapfile -t failed < <(failed_tests "$1")
  if ((${#failed[@]} == 0)); then
    echo "0 tests failed"
    return
  fi
  printf '%d tests failed:\n' "${#failed[@]}"
  printf '  %s\n' "${failed[@]}"
}
