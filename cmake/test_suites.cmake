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

# The switch of a suite that needs tools of the build machine, and its account:
#   korvanex_suite_option(<name> <option> <doc> FOUND <bool> NEEDS <what>...
#                         [OFF_BY_DEFAULT <reason>])
# <option> defaults to FOUND (to OFF, for <reason>, with OFF_BY_DEFAULT). Off,
# the suite is SKIPPED: for <reason>, for want of the tools (NEEDS), or as
# switched off; the caller then returns. On without the tools, configuring
# stops.
function(korvanex_suite_option name option doc)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "FOUND;OFF_BY_DEFAULT" "NEEDS")
  set(found OFF)
  if(arg_FOUND)
    set(found ON)
  endif()
  set(default ${found})
  if(DEFINED arg_OFF_BY_DEFAULT)
    set(default OFF)
  endif()
  option(${option} "${doc}" ${default})
  string(CONCAT needs ${arg_NEEDS})
  if(${option})
    if(NOT found)
      message(FATAL_ERROR "${option} is ON but the suite needs ${needs}")
    endif()
    korvanex_suite(${name} RUNS)
  elseif(DEFINED arg_OFF_BY_DEFAULT)
    korvanex_suite(${name} SKIPPED "${arg_OFF_BY_DEFAULT}")
  elseif(found)
    korvanex_suite(${name} SKIPPED "${option} is OFF")
  else()
    korvanex_suite(${name} SKIPPED "needs ${needs}")
  endif()
endfunction()

# A test of a suite that skips itself, when it runs, where the machine lacks a
# program it needs or the tests do not run as root, or for a reason that this
# configure step has found already (BECAUSE; empty when there is none). Where
# configuring finds that lack already, the account names the test under its
# suite, so that it agrees with what the test run then shows:
#   korvanex_suite_test_needs(<suite> <test> [ROOT] [PROGRAMS <program>...] [BECAUSE <reason>])
function(korvanex_suite_test_needs suite test)
  cmake_parse_arguments(PARSE_ARGV 2 arg "ROOT" "BECAUSE" "PROGRAMS")
  set(missing "")
  foreach(program IN LISTS arg_PROGRAMS)
    string(MAKE_C_IDENTIFIER "KORVANEX_PROGRAM_${program}" variable)
    find_program(${variable} ${program})
    mark_as_advanced(${variable})
    if(NOT ${variable})
      list(APPEND missing ${program})
    endif()
  endforeach()
  set(reasons "")
  if(arg_ROOT)
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT uid STREQUAL "0")
      list(APPEND reasons "needs root")
    endif()
  endif()
  if(missing)
    list(JOIN missing ", " names)
    list(APPEND reasons "needs ${names}")
  endif()
  if(NOT arg_BECAUSE STREQUAL "")
    list(APPEND reasons "${arg_BECAUSE}")
  endif()
  if(reasons)
    list(JOIN reasons " and " text)
    set_property(GLOBAL APPEND PROPERTY "KORVANEX_SUITE_SKIPS_${suite}" "${test}: ${text}")
  endif()
endfunction()

# A test that cannot even be set up on this machine: it is registered as a
# test that skips with the reason, and the account names it under its suite.
#   korvanex_suite_skipped_test(<suite> <test> <reason>)
function(korvanex_suite_skipped_test suite test reason)
  add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: ${reason}")
  set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED: ")
  set_property(GLOBAL APPEND PROPERTY "KORVANEX_SUITE_SKIPS_${suite}" "${test}: ${reason}")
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
    if(text STREQUAL "runs")
      get_property(skips GLOBAL PROPERTY "KORVANEX_SUITE_SKIPS_${suite}")
      foreach(skip IN LISTS skips)
        string(APPEND lines "\n                   but skips ${skip}")
      endforeach()
    endif()
  endforeach()
  message(STATUS "${lines}")
endfunction()

# A tree of this project that a suite builds inside this build, with its
# tests and the same warnings, and none of the suites of its own:
#   korvanex_nested_build(<target> BINARY_DIR <dir> CMAKE_ARGS <arg>...
#                         [TARGETS <target>...] BYPRODUCTS <file>...)
# TARGETS builds only those targets; under make, through the outer build's job
# server.
function(korvanex_nested_build target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BINARY_DIR" "CMAKE_ARGS;TARGETS;BYPRODUCTS")
  set(build_command "")
  if(arg_TARGETS)
    if(CMAKE_GENERATOR MATCHES "Makefiles")
      set(build_command BUILD_COMMAND $(MAKE) ${arg_TARGETS})
    else()
      set(build_command BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${arg_TARGETS})
    endif()
  endif()
  include(ExternalProject)
  ExternalProject_Add(${target}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${arg_BINARY_DIR}
    CMAKE_ARGS
      ${arg_CMAKE_ARGS}
      -DKORVANEX_WERROR=${KORVANEX_WERROR}
      -DBUILD_TESTING=ON
      -DKORVANEX_NESTED_BUILD=ON
      -DKORVANEX_SANITIZE_TESTS=OFF
      -DKORVANEX_FUZZ_TESTS=OFF
      -DKORVANEX_CLANG_TESTS=OFF
      -DKORVANEX_WINDOWS_TESTS=OFF
      -DKORVANEX_CONFIGURE_TESTS=OFF
      -DKORVANEX_RELEASE_TESTS=OFF
      -DKORVANEX_SLURM_TESTS=OFF
      -DKORVANEX_KUBERNETES_TESTS=OFF
    ${build_command}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${arg_BYPRODUCTS})
endfunction()
