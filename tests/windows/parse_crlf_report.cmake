# korvanex.exe's report under Wine, whose lines end with CR LF, parsed by the
# Linux korvanex-report: it must give the same JSON as the same text with LF
# line ends, with the figures the run printed.
#   cmake -DWINE=<wine> -DWINDOWS_EXE=<exe> -DCOMPANION=<korvanex-report> -DWORK=<dir> -P parse_crlf_report.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${WINE}" "${WINDOWS_EXE}" --size-mb 1 OUTPUT_FILE "${WORK}/crlf.txt" RESULT_VARIABLE status
                TIMEOUT 240)
if(NOT status MATCHES "^[02]$")
  message(FATAL_ERROR "korvanex.exe ended with status ${status}")
endif()
# "KORVANEX" CR LF "=": file(READ) itself drops carriage returns, so the
# bytes are looked at in hexadecimal.
file(READ "${WORK}/crlf.txt" start LIMIT 11 HEX)
if(NOT start STREQUAL "4b4f5256414e45580d0a3d")
  message(FATAL_ERROR "the Windows report does not start with KORVANEX and CR LF: ${start}")
endif()
file(READ "${WORK}/crlf.txt" text)
string(REPLACE "\r" "" lf "${text}")
file(WRITE "${WORK}/lf.txt" "${lf}")

foreach(form IN ITEMS crlf lf)
  execute_process(COMMAND "${COMPANION}" parse "${WORK}/${form}.txt" RESULT_VARIABLE status
                  OUTPUT_VARIABLE ${form}_json ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "korvanex-report parse ${form}.txt: status ${status}\n${err}")
  endif()
  string(REPLACE "${WORK}/${form}.txt" "REPORT" ${form}_json "${${form}_json}")
endforeach()
if(NOT crlf_json STREQUAL lf_json)
  message(FATAL_ERROR "CR LF and LF parse differently:\n${crlf_json}\n${lf_json}")
endif()
foreach(check IN ITEMS "buffer_bytes=33554432" "scalar_checksum=2076" "policy_requested_mb=1")
  string(REPLACE "=" ";" pair "${check}")
  list(GET pair 0 key)
  list(GET pair 1 expected)
  string(JSON value GET "${crlf_json}" 0 ${key})
  if(NOT value STREQUAL expected)
    message(FATAL_ERROR "${key} is ${value}, expected ${expected}:\n${crlf_json}")
  endif()
endforeach()
string(JSON outcome GET "${crlf_json}" 0 outcome)
if(NOT outcome MATCHES "^(pass|unsupported)$")
  message(FATAL_ERROR "outcome ${outcome}:\n${crlf_json}")
endif()
message(STATUS "the CR LF report parses as the LF one: outcome ${outcome}")
