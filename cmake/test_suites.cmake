# One account, at the end of the configure step, of which test suites this
# build runs and why any does not. Each suite reports itself once:
#   korvanex_suite(<name> RUNS)              the suite is built and tested
#   korvanex_suite(<name> BUILT <note>)      it is built, not run
#   korvanex_suite(<name> SKIPPED <reason>)  it is not, and why
# The trees that the suites build inside this one (sanitizers, Clang, the
# Windows cross-build) are configured with KORVANEX_NESTED_BUILD=ON and print
# nothing: their own suites are switched off on purpose, and the account of
# the outer build already names them.
option(KORVANEX_NESTED_BUILD "This tree is built by a test suite of another (no summary of suites)" OFF)
mark_as_advanced(KORVANEX_NESTED_BUILD)

function(korvanex_suite name state)
  if(state STREQUAL "RUNS")
    set(text "runs")
  elseif(state STREQUAL "BUILT")
    string(CONCAT note ${ARGN})
    set(text "built, not run here: ${note}")
  elseif(state STREQUAL "SKIPPED")
    string(CONCAT reason ${ARGN})
    set(text "skipped: ${reason}")
  else()
    message(FATAL_ERROR "korvanex_suite(${name} ${state}): state must be RUNS, BUILT or SKIPPED")
  endif()
  set_property(GLOBAL APPEND PROPERTY KORVANEX_SUITES "${name}")
  set_property(GLOBAL PROPERTY "KORVANEX_SUITE_${name}" "${text}")
endfunction()

function(korvanex_print_suites)
  if(KORVANEX_NESTED_BUILD)
    return()
  endif()
  get_property(suites GLOBAL PROPERTY KORVANEX_SUITES)
  if(NOT suites)
    return()
  endif()
  set(lines "Test suites of this build:")
  foreach(suite IN LISTS suites)
    get_property(text GLOBAL PROPERTY "KORVANEX_SUITE_${suite}")
    string(LENGTH "${suite}" length)
    set(pad "")
    if(length LESS 16)
      math(EXPR spaces "16 - ${length}")
      string(REPEAT " " ${spaces} pad)
    endif()
    string(APPEND lines "\n  ${suite}${pad} ${text}")
  endforeach()
  message(STATUS "${lines}")
endfunction()
