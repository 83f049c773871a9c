# Runs the fuzz target for SECONDS seconds from the seed corpus SEEDS. New
# inputs go to a fresh corpus under WORK, never into the source tree; a
# crashing input is kept under WORK as well, and named in the output.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
execute_process(COMMAND ${FUZZER} ${WORK}/corpus ${SEEDS}
                        -max_total_time=${SECONDS} -timeout=10 -print_final_stats=1
                        -artifact_prefix=${WORK}/artifacts/
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the fuzz target failed (${result}); the input that broke it is in ${WORK}/artifacts")
endif()
