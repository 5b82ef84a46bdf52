# cmake -DCOMMITTED=frontend/src/contract.json [-DSCRATCH=FILE] [-DWRITE=ON]
#       -P check_contract.cmake PROGRAM        (or -DPROGRAM=PROGRAM before -P)
# Runs PROGRAM, which prints the bridge's contract. With WRITE, writes what it prints to
# COMMITTED; otherwise fails, with the differences, when COMMITTED holds anything else.
# The test passes PROGRAM as a plain argument, so that the scripts that build what a test
# runs (scripts/suite-targets) see the program among its arguments.
if(NOT PROGRAM)
  math(EXPR last "${CMAKE_ARGC} - 1")
  set(PROGRAM "${CMAKE_ARGV${last}}")
endif()
execute_process(COMMAND ${PROGRAM} OUTPUT_VARIABLE generated RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${status})")
endif()
if(WRITE)
  file(WRITE ${COMMITTED} "${generated}")
  return()
endif()

set(rewrite "rewrite it with: scripts/build update_contract")
if(NOT EXISTS ${COMMITTED})
  message(FATAL_ERROR "${COMMITTED} is missing; ${rewrite}")
endif()
file(READ ${COMMITTED} committed)
if(NOT generated STREQUAL committed)
  file(WRITE ${SCRATCH} "${generated}")
  execute_process(COMMAND diff -u ${COMMITTED} ${SCRATCH})
  message(FATAL_ERROR "${COMMITTED} differs from the contract the back-end describes "
                      "(above: committed, then built); ${rewrite}")
endif()
