# korvanex-report.exe explain under Wine: the caches read through
# GetLogicalProcessorInformationEx (RelationCache), the NUMA nodes through
# GetNumaHighestNodeNumber, and the memory modules through
# GetSystemFirmwareTable('RSMB'). Where Wine returns no table, or one
# without Memory Device structures (it makes its table from the host's DMI
# files, with no modules on a virtual machine), the modules part is skipped
# with that reason.
#   cmake -DWINE=<wine> -DCOMPANION=<korvanex-report.exe> -P explain_machine.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${WINE}" "${COMPANION}" explain --format json
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "explain ended with status ${status}:\n${err}")
endif()
string(JSON source GET "${out}" machine smbios_source)
if(NOT source STREQUAL "GetSystemFirmwareTable('RSMB')")
  message(FATAL_ERROR "the table's source is not the Windows call: ${source}")
endif()

string(JSON caches LENGTH "${out}" machine caches)
string(JSON last_level GET "${out}" machine last_level_cache_bytes)
if(caches EQUAL 0 OR NOT last_level GREATER 0)
  message(FATAL_ERROR "no caches read:\n${out}")
endif()
string(JSON level GET "${out}" machine caches 0 level)
string(JSON size GET "${out}" machine caches 0 size_bytes)
string(JSON shared GET "${out}" machine caches 0 shared_by)
message(STATUS "${caches} kinds of cache, the first L${level} of ${size} bytes shared by ${shared}; "
               "last level ${last_level} bytes")
string(JSON nodes LENGTH "${out}" machine numa_nodes)
if(nodes EQUAL 0)
  message(FATAL_ERROR "no NUMA node read:\n${out}")
endif()

string(JSON modules TYPE "${out}" machine modules)
if(modules STREQUAL "NULL")
  string(JSON reason GET "${out}" machine modules_unknown)
  if(reason MATCHES "^no SMBIOS table")
    message("SKIPPED: Wine returns no SMBIOS table here (${reason}); the caches and NUMA nodes were read")
    return()
  endif()
  message(FATAL_ERROR "the modules are unknown: ${reason}")
endif()
string(JSON version GET "${out}" machine smbios_version)
string(JSON count LENGTH "${out}" machine modules)
if(count EQUAL 0)
  message("SKIPPED: Wine's SMBIOS table (version ${version}) lists no memory module here; the table, "
          "the caches and the NUMA nodes were read")
  return()
endif()
message(STATUS "SMBIOS ${version}: ${count} modules")
