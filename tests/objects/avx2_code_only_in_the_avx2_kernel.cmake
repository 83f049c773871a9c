# The programs run on any x86-64 processor and reach AVX2 code only through
# the AVX2 kernel, which the throughput pass calls once the run has found
# AVX2 usable. So, in the object files of korvanex and korvanex-report:
# - no object but the kernel's holds an instruction on the ymm or zmm
#   registers or in a VEX or EVEX encoding (the mnemonics of those encodings
#   all begin with v: vmovdqu, vpxor, vzeroupper);
# - no object but the throughput pass's calls the kernel (the scalar reference
#   that section [4] compares with is never the kernel itself);
# - the kernel's object is among them and holds such instructions: the check
#   sees them where they are.
#
#   cmake -DOBJDUMP=<objdump or llvm-objdump> -DWORK=<folder> [-DOBJECTS=<object|object|...>] [-DFOLDER=<folder>]
#         -P avx2_code_only_in_the_avx2_kernel.cmake
# FOLDER: every *.o and *.obj below it is checked too (a tree built apart).
set(kernel_object "checksum_avx2\\.cpp\\.(o|obj)$")
set(caller_object "throughput\\.cpp\\.(o|obj)$")
set(kernel_symbol "_ZN8korvanex13checksum_avx2EPKh")  # (size_t: m on Linux, y on Windows)

string(REPLACE "|" ";" objects "${OBJECTS}")
if(FOLDER)
  file(GLOB_RECURSE found ${FOLDER}/*.o ${FOLDER}/*.obj)
  list(APPEND objects ${found})
endif()
list(REMOVE_DUPLICATES objects)

file(MAKE_DIRECTORY ${WORK})
set(problems "")
set(kernel_seen OFF)
foreach(object IN LISTS objects)
  set(listing ${WORK}/listing.txt)
  execute_process(COMMAND ${OBJDUMP} -dr --no-show-raw-insn ${object} OUTPUT_FILE ${listing}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(APPEND problems "objdump could not read ${object} (${status}): ${err}\n")
    continue()
  endif()
  # Function headers ("0000000000000000 <name>:"), instructions ("  80:",
  # blanks, the mnemonic) that are VEX or EVEX forms or name a ymm or zmm
  # register, and relocations (indented by tabs) that name the kernel; as
  # both GNU and LLVM objdump write them.
  file(STRINGS ${listing} lines
       REGEX "^[0-9a-f]+ <.*>:$|^ *[0-9a-f]+:[ \t]+(\\{[a-z0-9]+\\} *)?v[a-z]|^ *[0-9a-f]+:[ \t].*%[yz]mm|^\t+[0-9a-f]+: .*${kernel_symbol}")
  set(function "")
  set(vex_lines 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
      set(function "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\t+[0-9a-f]+: ")
      if(NOT object MATCHES "${caller_object}|${kernel_object}")
        string(STRIP "${line}" line)
        string(APPEND problems "${object}: ${function} calls the AVX2 kernel (${line})\n")
      endif()
    else()
      math(EXPR vex_lines "${vex_lines} + 1")
      if(NOT object MATCHES "${kernel_object}" AND vex_lines LESS_EQUAL 5)
        string(STRIP "${line}" line)
        string(APPEND problems "${object}: ${function}: ${line}\n")
      endif()
    endif()
  endforeach()
  if(object MATCHES "${kernel_object}" AND vex_lines GREATER 0)
    set(kernel_seen ON)
  endif()
endforeach()

if(NOT kernel_seen)
  string(APPEND problems "no AVX2 instruction found in the AVX2 kernel's object among:\n  ${objects}\n")
endif()
if(problems)
  message(FATAL_ERROR "AVX2 code outside the AVX2 kernel, or the kernel called from elsewhere:\n${problems}")
endif()
list(LENGTH objects count)
message(STATUS "${count} objects: AVX2 code only in the AVX2 kernel, called only by the throughput pass")
