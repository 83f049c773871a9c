# Sets KORVANEX_SOURCE_DATE_EPOCH, and the SOURCE_DATE_EPOCH environment
# variable for the rest of the configure run, to the time every release
# artefact carries: the value given with -DKORVANEX_SOURCE_DATE_EPOCH (the
# package build hands its own to the builds it starts), else the one in the
# SOURCE_DATE_EPOCH environment variable, else the date of the commit being
# built, else (sources without git) a fixed date.
set(KORVANEX_FALLBACK_SOURCE_DATE_EPOCH 1767225600)  # 2026-01-01 00:00:00 UTC

if(KORVANEX_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  # given on the command line
elseif(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(KORVANEX_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(KORVANEX_SOURCE_DATE_EPOCH ${KORVANEX_FALLBACK_SOURCE_DATE_EPOCH})
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    RESULT_VARIABLE git_status OUTPUT_VARIABLE git_time ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(git_status EQUAL 0 AND git_time MATCHES "^[0-9]+$")
      set(KORVANEX_SOURCE_DATE_EPOCH ${git_time})
    endif()
  endif()
endif()
set(ENV{SOURCE_DATE_EPOCH} ${KORVANEX_SOURCE_DATE_EPOCH})
message(STATUS "Release artefacts dated ${KORVANEX_SOURCE_DATE_EPOCH} (SOURCE_DATE_EPOCH)")
