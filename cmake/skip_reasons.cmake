# Prints, after a ctest run, each test that did not run and why: ctest itself
# shows only "Skipped" or "Not Run", and keeps the test's output, where the
# reason is, in its log. Read from the JUnit file of the run (the test
# presets write one); run by ctest through CTestCustom.cmake, which removes
# the file before the run, so a run without one prints nothing.
#   cmake -DRESULTS=<JUnit file> -P skip_reasons.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${RESULTS}")
  return()
endif()
file(READ "${RESULTS}" xml)
string(REGEX MATCHALL "<testcase name=\"[^\"]*\" classname=\"[^\"]*\" time=\"[^\"]*\" status=\"notrun\">"
       heads "${xml}")
if(NOT heads)
  return()
endif()

# unescape(<var>): the text of an XML attribute or element.
macro(unescape var)
  string(REPLACE "&lt;" "<" ${var} "${${var}}")
  string(REPLACE "&gt;" ">" ${var} "${${var}}")
  string(REPLACE "&quot;" "\"" ${var} "${${var}}")
  string(REPLACE "&apos;" "'" ${var} "${${var}}")
  string(REPLACE "&#10;" "\n" ${var} "${${var}}")
  string(REPLACE "&amp;" "&" ${var} "${${var}}")
endmacro()

# between(<out> <text> <start> <end>): the text after the first <start> up to
# the next <end> (or to its end); empty without <start>.
function(between out text start end)
  set(result "")
  string(FIND "${text}" "${start}" at)
  if(at GREATER_EQUAL 0)
    string(LENGTH "${start}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${text}" ${at} -1 result)
    string(FIND "${result}" "${end}" stop)
    if(stop GREATER_EQUAL 0)
      string(SUBSTRING "${result}" 0 ${stop} result)
    endif()
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(report "")
set(count 0)
foreach(head IN LISTS heads)
  string(REGEX REPLACE "^<testcase name=\"([^\"]*)\".*" "\\1" name "${head}")
  unescape(name)
  # The test's own element: no longer than its output, which ctest caps.
  string(FIND "${xml}" "${head}" at)
  string(SUBSTRING "${xml}" ${at} 400000 element)
  between(element "${element}" "${head}" "</testcase>")
  between(message "${element}" "<skipped message=\"" "\"")
  between(output "${element}" "<system-out>" "</system-out>")
  unescape(message)
  unescape(output)

  # A GoogleTest skip: the text between "<file>:<line>: Skipped" and the
  # first "[  SKIPPED ]" line after it (GoogleTest's summary repeats that
  # mark). A script's skip: from its "SKIPPED:" or "SKIP:" line on. Else
  # ctest's own reason (a fixture that failed, a skip status) with the
  # output's last line.
  set(reason "")
  if(output MATCHES ": Skipped\n")
    between(reason "${output}" ": Skipped\n" "\n[  SKIPPED ]")
  elseif(output MATCHES "(^|\n)SKIP(PED)?: ([^\n].*)$")
    set(reason "${CMAKE_MATCH_3}")
  else()
    string(STRIP "${output}" last)
    string(REGEX REPLACE ".*\n" "" last "${last}")
    set(reason "${message}")
    if(NOT last STREQUAL "")
      string(APPEND reason ": ${last}")
    endif()
  endif()
  string(STRIP "${reason}" reason)
  if(reason STREQUAL "")
    set(reason "(no reason given)")
  endif()
  string(REPLACE "\n" "\n      " reason "${reason}")
  string(APPEND report "\n  ${name}\n      ${reason}")
  math(EXPR count "${count} + 1")
endforeach()

if(count EQUAL 1)
  set(title "One test did not run:")
else()
  set(title "${count} tests did not run:")
endif()
message("\n${title}${report}\n")
