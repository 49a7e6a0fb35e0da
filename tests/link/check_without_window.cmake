# cmake -DEXECUTABLE=... -DSCRATCH=... -P check_without_window.cmake
# venusfit copied without venusfit.window still runs its subcommands, and
# asked for the window says which program it could not start, exit status 1.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(COPY ${EXECUTABLE} DESTINATION ${SCRATCH})
execute_process(COMMAND ${SCRATCH}/venusfit measure --help OUTPUT_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out MATCHES "usage: venusfit measure")
  message(FATAL_ERROR "venusfit measure --help alone: status ${status}\n${out}")
endif()
execute_process(COMMAND ${SCRATCH}/venusfit --language en ERROR_VARIABLE err RESULT_VARIABLE status)
file(REMOVE_RECURSE ${SCRATCH})
if(NOT status EQUAL 1 OR NOT err MATCHES "cannot start the window program .*/venusfit.window: No such file")
  message(FATAL_ERROR "venusfit without its window: status ${status}\n${err}")
endif()
