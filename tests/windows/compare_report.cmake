# Runs korvanex.exe under Wine and the Linux executable with the same
# arguments and compares the two reports.
#   cmake -DWINE=<wine> -DWINDOWS_EXE=<exe> -DLINUX_EXE=<exe> -DARGS=<a|b|...>
#         -DEXPECT_STATUS=<n> -DEXPECT_LINES=<line|line|...> -P compare_report.cmake
#
# Both runs must end with EXPECT_STATUS and write nothing on standard error.
# The reports must agree line for line once every run of digits is masked
# (timings and the machine's free memory differ between runs); the priority
# line may differ, the operating system deciding whether the request is
# granted. Every EXPECT_LINES entry must be a whole line of the Windows report.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" args "${ARGS}")
string(REPLACE "|" ";" expect_lines "${EXPECT_LINES}")

set(failures "")
macro(fail text)
  string(APPEND failures "${text}\n")
endmacro()

# Runs one executable; sets <name>_lines (a list, carriage returns dropped).
function(run_program name)
  execute_process(COMMAND ${ARGN} ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 240)
  string(REPLACE ";" " " command "${ARGN};${args}")
  message(STATUS "${name}: ${command} -> status ${status}")
  set(problems "")
  if(NOT status STREQUAL "${EXPECT_STATUS}")
    string(APPEND problems "${name}: exit status ${status}, expected ${EXPECT_STATUS}\n")
  endif()
  if(NOT err STREQUAL "")
    string(APPEND problems "${name}: standard error not empty:\n${err}\n")
  endif()
  # Windows text-mode streams end lines with CR LF.
  string(REPLACE "\r\n" "\n" out "${out}")
  # Keep brackets and semicolons out of list handling.
  string(REPLACE ";" "<semicolon>" out "${out}")
  string(REPLACE "[" "<open>" out "${out}")
  string(REPLACE "]" "<close>" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(${name}_lines "${lines}" PARENT_SCOPE)
  set(${name}_problems "${problems}" PARENT_SCOPE)
endfunction()

run_program(windows "${WINE}" "${WINDOWS_EXE}")
run_program(linux "${LINUX_EXE}")
string(APPEND failures "${windows_problems}${linux_problems}")

set(priority_label "    priority           ")
set(priority_values "high (process priority class)" "normal")

list(LENGTH windows_lines windows_count)
list(LENGTH linux_lines linux_count)
if(NOT windows_count EQUAL linux_count)
  fail("the Windows report has ${windows_count} lines, the Linux one ${linux_count}")
endif()
set(index 0)
foreach(windows_line linux_line IN ZIP_LISTS windows_lines linux_lines)
  math(EXPR index "${index} + 1")
  string(FIND "${windows_line}" "${priority_label}" windows_priority)
  string(FIND "${linux_line}" "${priority_label}" linux_priority)
  if(windows_priority EQUAL 0 AND linux_priority EQUAL 0)
    string(LENGTH "${priority_label}" label_length)
    string(SUBSTRING "${windows_line}" ${label_length} -1 value)
    list(FIND priority_values "${value}" known)
    if(known EQUAL -1)
      fail("line ${index}: unexpected priority '${value}'")
    endif()
    continue()
  endif()
  string(REGEX REPLACE "[0-9]+" "#" windows_masked "${windows_line}")
  string(REGEX REPLACE "[0-9]+" "#" linux_masked "${linux_line}")
  if(NOT windows_masked STREQUAL linux_masked)
    fail("line ${index} differs:\n  windows: ${windows_line}\n  linux:   ${linux_line}")
  endif()
endforeach()

foreach(expected IN LISTS expect_lines)
  string(REPLACE "[" "<open>" expected_key "${expected}")
  string(REPLACE "]" "<close>" expected_key "${expected_key}")
  list(FIND windows_lines "${expected_key}" found)
  if(found EQUAL -1)
    fail("the Windows report lacks the line '${expected}'")
  endif()
endforeach()

if(NOT failures STREQUAL "")
  list(JOIN windows_lines "\n" windows_text)
  string(REPLACE "<semicolon>" ";" windows_text "${windows_text}")
  string(REPLACE "<open>" "[" windows_text "${windows_text}")
  string(REPLACE "<close>" "]" windows_text "${windows_text}")
  # Printed as they are: FATAL_ERROR would reflow the lines.
  message(NOTICE "${failures}\nWindows report:\n${windows_text}")
  message(FATAL_ERROR "korvanex.exe and the Linux executable disagree")
endif()
