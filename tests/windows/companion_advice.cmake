# korvanex-report.exe run under Wine, on runs that differ: the remedies it
# gives are Windows's (the power plan, start /affinity), never Linux's.
#   cmake -DWINE=<wine> -DCOMPANION=<korvanex-report.exe> -DBENCHMARK=<noisy benchmark.exe> -DWORK=<folder>
#         -P companion_advice.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${WINE}" "${COMPANION}" run -n 2 --korvanex "${BENCHMARK}" WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r" "" out "${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "run ended with status ${status}:\n${out}\n${err}")
endif()
set(advice "pin the runs with cmd /c start /b /wait /affinity <hex mask> korvanex-report run")
foreach(expected "relative standard deviation is" "High performance power plan (powercfg /setactive SCHEME_MIN)"
                 "${advice}")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no '${expected}' in:\n${out}")
  endif()
endforeach()
if("${out}\n${err}" MATCHES "taskset|governor|cpupower|sudo")
  message(FATAL_ERROR "Linux advice on Windows (${CMAKE_MATCH_0}):\n${out}\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}")
