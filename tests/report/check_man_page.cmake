# The man page korvanex-report(1): lint-clean for groff and mandoc, with its
# EXAMPLES, and listing the same parse keys, in the same order, as the
# program's CSV header.
#   cmake -DPAGE=<page> -DCOMPANION=<korvanex-report> -DREPORT=<a report> -DGROFF=<groff> -DMANDOC=<mandoc>
#         -P check_man_page.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${GROFF}" -man -ww -z "${PAGE}" RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff -man -ww -z: status ${status}\n${err}")
endif()
execute_process(COMMAND "${MANDOC}" -T lint "${PAGE}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mandoc -T lint: status ${status}\n${out}${err}")
endif()

file(READ "${PAGE}" page)
foreach(section IN ITEMS NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO")
  string(FIND "${page}" ".SH ${section}\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the man page has no ${section} section")
  endif()
endforeach()

# The keys as the page lists them: ".BR key ," lines between these two phrases.
string(REGEX MATCH "The keys, in column order, are\n(.*)\nA figure the report" listed "${page}")
string(REGEX MATCHALL "\n\\.BR? [a-z0-9_]+" keys "\n${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n\\.BR? " "" keys "${keys}")
list(JOIN keys "," keys)

execute_process(COMMAND "${COMPANION}" parse --format csv "${REPORT}" RESULT_VARIABLE status OUTPUT_VARIABLE csv)
string(REGEX MATCH "^[^\n]*" header "${csv}")
if(NOT status EQUAL 0 OR NOT keys STREQUAL header)
  message(FATAL_ERROR "the man page lists the keys\n  ${keys}\nthe program writes\n  ${header}")
endif()
