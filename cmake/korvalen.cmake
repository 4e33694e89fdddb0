# Build helpers shared by every subsystem folder.
include(GoogleTest)
include(product)

if(KORVALEN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Every library a fuzz target links carries coverage, so libFuzzer sees inside what it fuzzes.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

if(WIN32)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 __USE_MINGW_ANSI_STDIO=1)
  # 32-bit processes cannot run on every machine. The test command decides which Windows build
  # runs the tests that need Wine (KORVALEN_WINE_TESTS ON or OFF); AUTO asks this build's loader.
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    set(KORVALEN_WINE /usr/lib/wine/wine)
    set(KORVALEN_WINEARCH win32)
  else()
    set(KORVALEN_WINE /usr/lib/wine/wine64)
    set(KORVALEN_WINEARCH win64)
  endif()
  set(KORVALEN_WINE_TESTS AUTO CACHE STRING "Register the tests that need Wine: ON, OFF or AUTO")
  if(KORVALEN_WINE_TESTS STREQUAL "AUTO")
    execute_process(COMMAND ${KORVALEN_WINE} --version RESULT_VARIABLE _wine_rc OUTPUT_QUIET ERROR_QUIET)
    if(_wine_rc EQUAL 0)
      set(KORVALEN_RUN_WINE_TESTS ON)
    else()
      set(KORVALEN_RUN_WINE_TESTS OFF)
    endif()
  elseif(KORVALEN_WINE_TESTS)
    set(KORVALEN_RUN_WINE_TESTS ON)
  else()
    set(KORVALEN_RUN_WINE_TESTS OFF)
  endif()
  if(NOT KORVALEN_RUN_WINE_TESTS)
    message(STATUS "Tests of this build that need Wine are not registered (${KORVALEN_WINE})")
  endif()
  set(KORVALEN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(KORVALEN_WINE_DRIVES ${CMAKE_BINARY_DIR}/wine-drives)
  configure_file(${CMAKE_SOURCE_DIR}/testing/wine/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
  include(delayed_imports)
endif()

set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# SYSTEM: its headers are not ours, so our warnings (and -Werror) stay out of them.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The warning flags of all project code. The presets make them errors; the dependencies'
# headers come in as system headers and are left alone.
option(KORVALEN_WERROR "Treat warnings in project code as errors" OFF)
add_library(kv_warnings INTERFACE)
target_compile_options(kv_warnings INTERFACE
  -Wall -Wextra -Wformat=2 -Wno-format-nonliteral -Wno-missing-field-initializers
  $<$<BOOL:${KORVALEN_WERROR}>:-Werror>)

# Gives kv_warnings to every library and program defined under the source tree (called once,
# after all subsystem folders are added), so no target can be left without them.
function(korvalen_warn_all dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      set_property(TARGET ${target} APPEND PROPERTY LINK_LIBRARIES kv_warnings)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${sub}" NORMALIZE inside)
    if(inside)
      korvalen_warn_all(${sub})
    endif()
  endforeach()
endfunction()

# Compiles are cached where the machine keeps ccache's folder between runs.
find_program(KORVALEN_CCACHE ccache)
if(KORVALEN_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KORVALEN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KORVALEN_CCACHE})
endif()

set(KORVALEN_FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixtures)
file(MAKE_DIRECTORY ${KORVALEN_FIXTURE_DIR})

# korvalen_test(NAME SOURCES files... [LIBS libs...] [FIXTURES names...]
#               [WINDOWS_ONLY] [HOST_ONLY] [DRIVES] [GUI] [LOCK name])
# A GoogleTest program beside the code it tests. DRIVES: it maps images to drive letters,
# so it never runs beside another such program. GUI: it opens windows. LOCK: its cases share
# something outside the test (a folder, say) and never run at the same time as each other.
function(korvalen_test name)
  cmake_parse_arguments(T "WINDOWS_ONLY;HOST_ONLY;DRIVES;GUI" "LOCK" "SOURCES;LIBS;FIXTURES" ${ARGN})
  if((T_WINDOWS_ONLY AND NOT WIN32) OR (T_HOST_ONLY AND WIN32))
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kv_test_support GTest::gtest_main)
  # Optimising the test bodies (gtest's assertions expand to much code) costs a third of their
  # compile time and buys nothing: the code under test is built optimised in its own libraries.
  target_compile_options(${name} PRIVATE -O0)
  # Built everywhere, so a test that cannot compile fails every machine; registered only where
  # this build's Wine runs it.
  if(WIN32 AND NOT KORVALEN_RUN_WINE_TESTS)
    return()
  endif()
  set(props ENVIRONMENT "KORVALEN_FIXTURE_DIR=${KORVALEN_FIXTURE_DIR}")
  if(T_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  set(locks ${T_LOCK})
  if(T_DRIVES OR T_GUI)
    # Drive slots and the display's pointer are shared: such programs run one at a time.
    list(APPEND locks wine_shared)
  endif()
  # gtest_discover_tests flattens list values into separate words, so a second fixture or lock
  # would silently become a property name: refuse it rather than lose it.
  foreach(one_only T_FIXTURES locks)
    list(LENGTH ${one_only} count)
    if(count GREATER 1)
      message(FATAL_ERROR "${name}: at most one fixture and one lock (DRIVES and GUI take one)")
    endif()
  endforeach()
  if(locks)
    list(APPEND props RESOURCE_LOCK "${locks}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ${props})
endfunction()

# korvalen_fixture(NAME SCRIPT script [ARGS ...]): a test-time step that makes disk images
# into the fixture folder; tests name it in FIXTURES.
function(korvalen_fixture name)
  cmake_parse_arguments(F "" "SCRIPT" "ARGS" ${ARGN})
  if(WIN32 AND NOT KORVALEN_RUN_WINE_TESTS)
    return()
  endif()
  add_test(NAME fixture.${name} COMMAND bash ${F_SCRIPT} ${KORVALEN_FIXTURE_DIR} ${F_ARGS})
  set_tests_properties(fixture.${name} PROPERTIES FIXTURES_SETUP ${name})
endfunction()

# korvalen_fuzz(NAME SOURCES files... LIBS libs... [SECONDS n]): a libFuzzer target of the host
# build; the tests run it briefly from its seed corpus folder (corpus/NAME beside the sources),
# for n seconds unless KORVALEN_FUZZ_SECONDS says otherwise.
function(korvalen_fuzz name)
  cmake_parse_arguments(F "" "SECONDS" "SOURCES;LIBS" ${ARGN})
  if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 10)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  file(MAKE_DIRECTORY ${work})
  set(dirs ${work})
  if(EXISTS ${corpus})
    list(APPEND dirs ${corpus})
  endif()
  add_test(NAME fuzz.${name}
           COMMAND bash ${CMAKE_SOURCE_DIR}/testing/run_fuzz.sh $<TARGET_FILE:${name}> ${F_SECONDS} ${dirs})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
endfunction()

# The "xml" resources of each deliverable with windows: skins, styles, its layout, the message box
# and its lines, and the language tables.
set(KV_WINDOW_XML_IDS 100 101 103 105 150 801 802 803 804 805 806 807 808 809 810 811 812 813)

# korvalen_deliverable(TARGET DESCRIPTION [XML ids...]): one of the five files a user receives.
# It ends up in bin/ beside the others (copied there when it is built elsewhere), with a version
# block (product texts and version of
# cmake/product.cmake) and a manifest (asInvoker, Common Controls 6), and stripped: its debug
# information goes to bin/.debug/, where debuggers look for it. A test reads the version block,
# the manifest and the "xml" resources named back from the built file.
function(korvalen_deliverable target description)
  cmake_parse_arguments(R "" "" "XML" ${ARGN})
  get_target_property(type ${target} TYPE)
  set(KV_NAME ${target})
  set(KV_DESCRIPTION "${description}")
  if(type STREQUAL "EXECUTABLE")
    set(KV_FILE_NAME ${target}.exe)
    set(KV_FILE_TYPE 1)
    set(KV_MANIFEST_ID 1)
  else()
    set(KV_FILE_NAME ${target}.dll)
    set(KV_FILE_TYPE 2)
    set(KV_MANIFEST_ID 2)
  endif()
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    set(KV_ARCHITECTURE x86)
  else()
    set(KV_ARCHITECTURE amd64)
  endif()
  string(REPLACE "." "," KV_VERSION_COMMAS "${KORVALEN_VERSION}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}-deliverable)
  set(KV_MANIFEST ${out}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/resources/deliverables/manifest.xml.in ${KV_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/resources/deliverables/version.rc.in ${out}.rc @ONLY)
  set_source_files_properties(${out}.rc PROPERTIES OBJECT_DEPENDS ${KV_MANIFEST})
  target_sources(${target} PRIVATE ${out}.rc)
  set(debug ${CMAKE_BINARY_DIR}/bin/.debug/$<TARGET_FILE_NAME:${target}>.debug)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/.debug
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug}
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${debug} $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${CMAKE_BINARY_DIR}/bin/
    VERBATIM)
  add_test(NAME ${target}.resources
           COMMAND bash ${CMAKE_SOURCE_DIR}/testing/check_resources.sh ${CMAKE_RC_COMPILER} $<TARGET_FILE:${target}>
                   ${KORVALEN_VERSION} "ProductName=${KORVALEN_PRODUCT_NAME}" "CompanyName=${KORVALEN_COMPANY}"
                   "LegalCopyright=${KORVALEN_COPYRIGHT}" "Comments=${KORVALEN_COMMENTS}"
                   "OriginalFilename=${KV_FILE_NAME}" --xml ${R_XML})
endfunction()
