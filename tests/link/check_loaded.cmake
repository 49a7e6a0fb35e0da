# cmake -DPROBE=... -DPROGRAM=... -DARGS=a;b -DWINDOW=ON|OFF -P check_loaded.cmake
# The libraries PROGRAM ARGS holds when it first writes to standard output:
# with WINDOW off none of the window, X11 or font libraries; with WINDOW on
# FLTK among them, which shows that the probe sees what a program loads.
set(window_libraries "fltk|freetype|fontconfig|libX11|libXft|libXrender")
execute_process(COMMAND ${PROBE} ${PROGRAM} ${ARGS} OUTPUT_VARIABLE loaded ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROBE} ${PROGRAM} ${ARGS} failed: ${error}")
endif()
if(WINDOW)
  if(NOT loaded MATCHES "libfltk")
    message(FATAL_ERROR "${PROGRAM} ${ARGS} shows no FLTK:\n${loaded}")
  endif()
elseif(loaded MATCHES "(${window_libraries})")
  message(FATAL_ERROR "${PROGRAM} ${ARGS} has loaded ${CMAKE_MATCH_1}:\n${loaded}")
endif()
