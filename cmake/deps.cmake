# Third-party libraries as imported targets:
#   dep::tinyxml  TinyXML with the STL interface
#   dep::ntfs3g   libntfs-3g (no default device I/O in the Windows build)
#   dep::wxbase   wxWidgets base without GUI (Windows builds only)
# Windows builds take the static libraries scripts/build-deps.sh builds from Debian's source
# packages; host builds use Debian's -dev packages.
#
# Users of the ntfs-3g headers include <stdarg.h>, <sys/types.h> and <time.h> first (the
# headers use them without including them), wrap the headers in extern "C" and name them
# <ntfs-3g/volume.h> style.
include_guard(GLOBAL)

# ntfs-3g's ntfstime.h declares its own struct timespec unless told the system has one,
# and its off_t parameters are sized by _FILE_OFFSET_BITS as the library was built.
set(KV_NTFS3G_DEFINITIONS "_FILE_OFFSET_BITS=64;__timespec_defined")

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  if(NOT KORVALEN_MINGW_TRIPLE)
    get_filename_component(_kv_cc_name "${CMAKE_C_COMPILER}" NAME)
    if(NOT _kv_cc_name MATCHES "^(.+-w64-mingw32)-")
      message(FATAL_ERROR "Cannot tell the mingw-w64 triple from the C compiler ${CMAKE_C_COMPILER}: "
                          "set KORVALEN_MINGW_TRIPLE")
    endif()
    set(KORVALEN_MINGW_TRIPLE "${CMAKE_MATCH_1}")
  endif()

  if(DEFINED ENV{KORVALEN_DEPS_DIR} AND NOT "$ENV{KORVALEN_DEPS_DIR}" STREQUAL "")
    set(_kv_deps_default "$ENV{KORVALEN_DEPS_DIR}")
  else()
    set(_kv_deps_default "$ENV{HOME}/.cache/korvalen-deps")
  endif()
  set(KORVALEN_DEPS_DIR "${_kv_deps_default}" CACHE PATH
      "Folder where scripts/build-deps.sh installs the Windows dependencies")

  # The newest complete install of a Debian source package for this triple (the script
  # writes .build-complete last).
  function(_kv_dep_dir out package)
    set(root "${KORVALEN_DEPS_DIR}/${KORVALEN_MINGW_TRIPLE}")
    file(GLOB candidates LIST_DIRECTORIES true "${root}/${package}-*")
    set(complete "")
    foreach(dir IN LISTS candidates)
      if(EXISTS "${dir}/.build-complete")
        list(APPEND complete "${dir}")
      endif()
    endforeach()
    if(NOT complete)
      message(FATAL_ERROR "No build of ${package} for ${KORVALEN_MINGW_TRIPLE} in ${root}: "
                          "run scripts/build-deps.sh ${KORVALEN_MINGW_TRIPLE}")
    endif()
    list(SORT complete COMPARE NATURAL ORDER DESCENDING)
    list(GET complete 0 newest)
    message(STATUS "Using ${newest}")
    set(${out} "${newest}" PARENT_SCOPE)
  endfunction()

  _kv_dep_dir(_kv_tinyxml tinyxml)
  add_library(dep::tinyxml STATIC IMPORTED GLOBAL)
  set_target_properties(dep::tinyxml PROPERTIES
    IMPORTED_LOCATION "${_kv_tinyxml}/lib/libtinyxml.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_kv_tinyxml}/include"
    INTERFACE_COMPILE_DEFINITIONS "TIXML_USE_STL")

  _kv_dep_dir(_kv_ntfs3g ntfs-3g)
  add_library(dep::ntfs3g STATIC IMPORTED GLOBAL)
  set_target_properties(dep::ntfs3g PROPERTIES
    IMPORTED_LOCATION "${_kv_ntfs3g}/lib/libntfs-3g.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_kv_ntfs3g}/include"
    INTERFACE_COMPILE_DEFINITIONS "${KV_NTFS3G_DEFINITIONS}")

  # wx/platform.h defines UNICODE and _UNICODE itself; defining them for the whole target
  # keeps files that include <windows.h> without wx on the same Win32 API variant.
  _kv_dep_dir(_kv_wx wxwidgets3.2)
  file(GLOB _kv_wx_base "${_kv_wx}/lib/libwx_baseu-*.a")
  if(NOT _kv_wx_base)
    message(FATAL_ERROR "${_kv_wx} lacks the wx base library: "
                        "delete it and run scripts/build-deps.sh ${KORVALEN_MINGW_TRIPLE}")
  endif()
  add_library(dep::wxbase STATIC IMPORTED GLOBAL)
  set_target_properties(dep::wxbase PROPERTIES
    IMPORTED_LOCATION "${_kv_wx_base}"
    INTERFACE_INCLUDE_DIRECTORIES "${_kv_wx}/include"
    INTERFACE_COMPILE_DEFINITIONS "__WXMSW__;wxUSE_GUI=0;_FILE_OFFSET_BITS=64;UNICODE;_UNICODE"
    # the system libraries "wx-config --libs base" names for this configuration (comctl32 as
    # the programs' delay import of it)
    INTERFACE_LINK_LIBRARIES
      "uxtheme;winspool;winmm;shell32;shlwapi;kv_comctl32_delayed;comdlg32;advapi32;version;ws2_32;gdi32")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KV_TINYXML REQUIRED IMPORTED_TARGET GLOBAL tinyxml)
  pkg_check_modules(KV_NTFS3G REQUIRED IMPORTED_TARGET GLOBAL libntfs-3g)

  add_library(dep::tinyxml INTERFACE IMPORTED GLOBAL)
  set_target_properties(dep::tinyxml PROPERTIES
    INTERFACE_LINK_LIBRARIES PkgConfig::KV_TINYXML
    INTERFACE_COMPILE_DEFINITIONS "TIXML_USE_STL")

  add_library(dep::ntfs3g INTERFACE IMPORTED GLOBAL)
  set_target_properties(dep::ntfs3g PROPERTIES
    INTERFACE_LINK_LIBRARIES PkgConfig::KV_NTFS3G
    INTERFACE_COMPILE_DEFINITIONS "${KV_NTFS3G_DEFINITIONS}")
endif()
