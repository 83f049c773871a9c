# Reads the resources back out of a Windows program (windres turns them into a
# resource script) and checks the version information and the manifest.
#   cmake -DWINDRES=<x86_64-w64-mingw32-windres> -DEXE=<program.exe> -DVERSION=<major.minor.patch>
#         -DDESCRIPTION=<file description> -DLICENSE=<LICENSE> [-DCODE_PAGE=UTF-8] -P check_resources.cmake
# With CODE_PAGE the manifest must name that active code page; without it,
# none.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${WINDRES}" --input "${EXE}" --output-format rc
                RESULT_VARIABLE status OUTPUT_VARIABLE script ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "windres could not read the resources of ${EXE} (${status}):\n${err}")
endif()

set(failures "")
macro(require text what)
  string(FIND "${script}" "${text}" at)
  if(at EQUAL -1)
    string(APPEND failures "missing ${what}: ${text}\n")
  endif()
endmacro()

# Version resource: the fixed part and the strings.
get_filename_component(name "${EXE}" NAME)
string(REPLACE "." ", " binary_version "${VERSION}")
require("1 VERSIONINFO" "version resource")
require("FILEVERSION ${binary_version}, 0" "file version")
require("PRODUCTVERSION ${binary_version}, 0" "product version")
require("VALUE \"FileVersion\", \"${VERSION}.0\"" "file version string")
require("VALUE \"ProductVersion\", \"${VERSION}.0\"" "product version string")
require("VALUE \"ProductName\", \"Korvanex\"" "product name")
require("VALUE \"OriginalFilename\", \"${name}\"" "file name")
require("VALUE \"FileDescription\", \"${DESCRIPTION}\"" "file description")
# The copyright, as the licence states it.
file(STRINGS "${LICENSE}" copyright REGEX "^Copyright .*[0-9][0-9][0-9][0-9]" LIMIT_COUNT 1)
if(copyright STREQUAL "")
  message(FATAL_ERROR "${LICENSE} has no copyright line with a year")
endif()
require("VALUE \"LegalCopyright\", \"${copyright}\"" "copyright")

# Manifest: exactly one, under the id the loader reads for a program (1), of
# type RT_MANIFEST (24). windres prints it as a block of string literals.
string(REGEX MATCHALL "\n[^\n]* 24 /\\* RT_MANIFEST \\*/\n" manifests "${script}")
list(LENGTH manifests manifest_count)
if(NOT manifest_count EQUAL 1)
  string(APPEND failures "expected one RT_MANIFEST resource, found ${manifest_count}\n")
endif()
string(REGEX MATCH "\n1 24 /\\* RT_MANIFEST \\*/\nBEGIN\n(.*)\nEND" block "${script}")
if(block STREQUAL "")
  string(APPEND failures "no RT_MANIFEST resource with id 1\n")
  set(manifest "")
else()
  set(manifest "")
  string(REGEX MATCHALL "\"([^\"]|\"\")*\"" literals "${CMAKE_MATCH_1}")
  foreach(literal IN LISTS literals)
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" literal "${literal}")
    string(REPLACE "\"\"" "\"" literal "${literal}")
    string(REPLACE "\\n" "\n" literal "${literal}")
    string(REPLACE "\\r" "" literal "${literal}")
    string(REPLACE "\\t" "\t" literal "${literal}")
    string(APPEND manifest "${literal}")
  endforeach()
endif()
set(script "${manifest}")
require("<requestedExecutionLevel level=\"asInvoker\"" "execution level asInvoker")
require("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>" "Windows 10 compatibility")
require("version=\"${VERSION}.0\"" "assembly version")
require("<description>${DESCRIPTION}</description>" "description")
string(REGEX MATCH "<longPathAware[^>]*>true</longPathAware>" long_paths "${manifest}")
if(long_paths STREQUAL "")
  string(APPEND failures "missing long-path awareness: <longPathAware ...>true</longPathAware>\n")
endif()
string(REGEX MATCH "<activeCodePage[^>]*>([^<]*)</activeCodePage>" code_page "${manifest}")
if(NOT "${CMAKE_MATCH_1}" STREQUAL "${CODE_PAGE}")
  string(APPEND failures "active code page '${CMAKE_MATCH_1}', expected '${CODE_PAGE}'\n")
endif()

if(NOT failures STREQUAL "")
  message(NOTICE "${failures}\nManifest read back:\n${manifest}")
  message(FATAL_ERROR "${EXE} lacks resources it must carry")
endif()
