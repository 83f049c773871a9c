# Checks that Windows programs import only DLLs that every Windows installation
# has, so they run with nothing else installed.
#   cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DEXES=<exe|exe|...> -P check_imports.cmake
cmake_minimum_required(VERSION 3.25)

# Compared in lower case. api-ms-win-* are the API sets of the universal C
# runtime. shell32.dll, which every Windows installation has, splits
# korvanex-report's wide command line (CommandLineToArgvW).
set(system_dlls kernel32.dll msvcrt.dll ucrtbase.dll user32.dll advapi32.dll ntdll.dll shell32.dll)

string(REPLACE "|" ";" exes "${EXES}")
set(failures "")
foreach(exe IN LISTS exes)
  execute_process(COMMAND "${OBJDUMP}" -p "${exe}" RESULT_VARIABLE status OUTPUT_VARIABLE headers ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(APPEND failures "objdump could not read ${exe} (${status}): ${err}\n")
    continue()
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
  if(imports STREQUAL "")
    string(APPEND failures "${exe}: no imported DLL found\n")
  endif()
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" dll "${import}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll_lower)
    list(FIND system_dlls "${dll_lower}" known)
    if(known EQUAL -1 AND NOT dll_lower MATCHES "^api-ms-win-")
      string(APPEND failures "${exe} imports ${dll}, which Windows does not provide\n")
    endif()
  endforeach()
endforeach()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
