# cmake -DEXECUTABLE=... -DLINK_TXT=... -P check_link.cmake
# Fails when the window, the fonts or the graphics kernel reach the program.
set(window_libraries "fltk|freetype|fontconfig|libX11|libXft|libXrender")

execute_process(COMMAND ldd ${EXECUTABLE} OUTPUT_VARIABLE shared RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ldd ${EXECUTABLE} failed")
endif()
if(shared MATCHES "(${window_libraries})")
  message(FATAL_ERROR "${EXECUTABLE} loads ${CMAKE_MATCH_1}:\n${shared}")
endif()

# cfitsio, and the network and TLS libraries it brings, are opened when a
# FITS file is read, not at every start.
if(shared MATCHES "(libcfitsio|libcurl)")
  message(FATAL_ERROR "${EXECUTABLE} loads ${CMAKE_MATCH_1} at start:\n${shared}")
endif()

# The link line itself, where the build writes one (Makefile generators).
if(EXISTS ${LINK_TXT})
  file(READ ${LINK_TXT} line)
  if(NOT line MATCHES "libmeasure\\.a" OR NOT line MATCHES "libimageio\\.a")
    message(FATAL_ERROR "not the link line of a program on measure and imageio:\n${line}")
  endif()
  if(line MATCHES "(lib(app|kernel|platform|platform_desktop|platform_scripted|imagefiles)\\.a|${window_libraries})")
    message(FATAL_ERROR "the link line names ${CMAKE_MATCH_1}:\n${line}")
  endif()
endif()

execute_process(COMMAND nm -C ${EXECUTABLE} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm ${EXECUTABLE} failed")
endif()
if(symbols MATCHES "(platform::TCanvas|PlaceText|FT_Init_FreeType|FcInit|Fl_Window)")
  message(FATAL_ERROR "${EXECUTABLE} holds ${CMAKE_MATCH_1}")
endif()
