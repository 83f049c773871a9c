# Makes (ACTION=setup) or removes (ACTION=cleanup) the Wine prefix named by
# the WINEPREFIX environment variable, and the temporary folder named by
# TMPDIR, in which wineserver keeps its socket.
#   cmake -DACTION=setup|cleanup -DWINE=<wine> -DWINESERVER=<wineserver> -P wine_prefix.cmake
cmake_minimum_required(VERSION 3.25)

set(prefix "$ENV{WINEPREFIX}")
set(tmp "$ENV{TMPDIR}")
if(prefix STREQUAL "" OR NOT IS_ABSOLUTE "${prefix}" OR tmp STREQUAL "" OR NOT IS_ABSOLUTE "${tmp}")
  message(FATAL_ERROR "WINEPREFIX and TMPDIR must be set to absolute paths")
endif()

if(ACTION STREQUAL "setup")
  # A prefix left over from an interrupted run is not reused.
  if(EXISTS "${prefix}")
    execute_process(COMMAND "${WINESERVER}" -k RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
    file(REMOVE_RECURSE "${prefix}")
  endif()
  file(REMOVE_RECURSE "${tmp}")
  file(MAKE_DIRECTORY "${tmp}")
  execute_process(COMMAND "${WINE}" wineboot --init
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 150)
  if(NOT status EQUAL 0 OR NOT EXISTS "${prefix}/system.reg")
    message(FATAL_ERROR "wineboot --init failed (${status}):\n${out}${err}")
  endif()
  # The tests rely on Wine handing back the Windows program's exit status.
  execute_process(COMMAND "${WINE}" cmd /c exit 3 RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 60)
  if(NOT status EQUAL 3)
    message(FATAL_ERROR "wine did not pass on the exit status 3 of cmd: got ${status}\n${out}${err}")
  endif()
  message(STATUS "Wine prefix ready: ${prefix}")
elseif(ACTION STREQUAL "cleanup")
  if(EXISTS "${prefix}")
    execute_process(COMMAND "${WINESERVER}" -k RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND "${WINESERVER}" -w RESULT_VARIABLE ignored OUTPUT_QUIET ERROR_QUIET TIMEOUT 30)
    file(REMOVE_RECURSE "${prefix}")
  endif()
  file(REMOVE_RECURSE "${tmp}")
else()
  message(FATAL_ERROR "ACTION must be setup or cleanup")
endif()
