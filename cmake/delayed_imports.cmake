# kv_comctl32_delayed: comctl32 as a delay import, loaded by the first call into it. Loading it
# with the program costs under Wine about as much as a bare window's whole first paint, and the
# first frame of the main window needs no common control.
set(_def_source ${CMAKE_CURRENT_LIST_DIR}/comctl32_delayed.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_def_source})
set(_delayed ${CMAKE_BINARY_DIR}/delayed-imports)
file(MAKE_DIRECTORY ${_delayed})
file(READ ${_def_source} _def)
set(_kill_at --kill-at)
if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  # x86_64 names carry no argument sizes.
  string(REGEX REPLACE "@[0-9]+" "" _def "${_def}")
  set(_kill_at)
endif()
file(WRITE ${_delayed}/comctl32.def "${_def}")
execute_process(
  COMMAND ${CMAKE_DLLTOOL} ${_kill_at} --input-def ${_delayed}/comctl32.def
          --output-delaylib ${_delayed}/libcomctl32_delayed.a
  RESULT_VARIABLE _dlltool_rc)
if(NOT _dlltool_rc EQUAL 0)
  message(FATAL_ERROR "${CMAKE_DLLTOOL} could not make the delay-import library of comctl32")
endif()
add_library(kv_comctl32_delayed STATIC IMPORTED GLOBAL)
set_target_properties(kv_comctl32_delayed PROPERTIES IMPORTED_LOCATION ${_delayed}/libcomctl32_delayed.a)
