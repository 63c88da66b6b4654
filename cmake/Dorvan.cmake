# Shared build rules: warnings and sanitizers, one static library per source folder,
# one GoogleTest executable per test folder.

add_library(dorvan_warnings INTERFACE)
target_compile_options(dorvan_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
# GCC 12's optimiser reports overlapping copies inside std::string's own operator+ (a known false positive
# of its -Wrestrict, GCC bug 105329) on every optimised build; the warning finds nothing in our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
  target_compile_options(dorvan_warnings INTERFACE -Wno-restrict)
endif()
if(DORVAN_WERROR)
  target_compile_options(dorvan_warnings INTERFACE -Werror)
endif()
if(DORVAN_SANITIZE)
  # Sanitizers must reach every object that shares the process, so they apply to the whole build.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# dorvan_include_root(<library> <folder> <scope>)
# The include root of one library: build/include/<library>/ holding a single symbolic link, <folder>, to
# src/<folder>. Includes keep their folder prefix ("kernel/K2Buffer.h", "platform/net/SocketLayer.h"),
# and a target sees the folders of the libraries it links (the roots travel with PUBLIC links), never
# all of src/: an include that points up the layers does not compile.
function(dorvan_include_root name folder scope)
  set(root "${PROJECT_BINARY_DIR}/include/${name}")
  set(link "${root}/${folder}")
  get_filename_component(parent "${link}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(REMOVE "${link}")
  if(EXISTS "${PROJECT_SOURCE_DIR}/src/${folder}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${folder}" "${link}" SYMBOLIC)
  endif()
  target_include_directories(${name} ${scope} "${root}")
endfunction()

# dorvan_library(<name> <folder> [DEPS lib...])
# Builds the .cpp files of src/<folder> (not its sub-folders) into the static library <name>.
# A folder without sources yet becomes an interface library so that dependants still link.
function(dorvan_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    dorvan_include_root(${name} ${folder} PUBLIC)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE dorvan_warnings)
  else()
    add_library(${name} INTERFACE)
    dorvan_include_root(${name} ${folder} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Time-out of one test suite (one process): long enough for the slowest suite on a loaded machine,
# short enough that a hang names its suite soon.
set(DORVAN_SUITE_TIMEOUT 300 CACHE STRING "Time-out in seconds of one GoogleTest suite under CTest")

# The precompiled test headers that the test executables share: a small library of its own, built with the
# flags every test file has (no optimisation, warnings, GoogleTest's definitions).
function(dorvan_test_pch)
  if(TARGET dorvan_test_pch)
    return()
  endif()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/dorvan_test_pch.cpp")
  file(WRITE "${source}" "// The shared precompiled headers of the test executables.\n")
  add_library(dorvan_test_pch OBJECT "${source}")
  target_include_directories(dorvan_test_pch PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(dorvan_test_pch PRIVATE GTest::gmock GTest::gtest dorvan_warnings)
  target_compile_options(dorvan_test_pch PRIVATE $<$<CONFIG:Debug>:-O0>)
  target_precompile_headers(dorvan_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <memory>)
endfunction()

# dorvan_test_folder(<folder> [LIBS lib...])
# Builds tests/<folder>/*.cpp into <folder>_tests. CTest runs it once per GoogleTest suite
# (<folder>.<Suite>, with --gtest_filter=<Suite>.*), so that a failure or a time-out names its suite
# while the process start-up (AddressSanitizer's above all) is paid once per suite, not once per test.
# The suites are listed from the executable after each build (cmake/DorvanSuites.cmake).
function(dorvan_test_folder folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp")
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" target "${folder}_tests")
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} dorvan_testsupport GTest::gmock GTest::gtest_main dorvan_warnings)
  # Test files are mostly GoogleTest macro expansions: optimising them costs twice the compile time and
  # buys nothing, while the code under test keeps its own optimisation level.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  # GoogleTest and GoogleMock are the heaviest headers of every test file: compiled once for all the test
  # executables (a header image is some 130 MB; one per executable filled the disk of a small machine).
  # A folder built with other flags (Qt's position-independent code) compiles its own.
  if(folder MATCHES "^platform/qt")
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <memory>)
  else()
    dorvan_test_pch()
    target_precompile_headers(${target} REUSE_FROM dorvan_test_pch)
  endif()

  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DTEST_EXECUTABLE=$<TARGET_FILE:${target}>" "-DSUITES_FILE=${suites_file}"
            "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}/tests/${folder}" -P "${PROJECT_SOURCE_DIR}/cmake/DorvanSuites.cmake"
    BYPRODUCTS "${suites_file}"
    VERBATIM)
  set(environment "DORVAN_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "DORVAN_BINARY_DIR=${PROJECT_BINARY_DIR}"
                  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0" "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS [==[${suites_file}]==])
  include([==[${suites_file}]==])
  foreach(suite IN LISTS dorvan_suites)
    # \"quick\" needs nothing but the test executable; \"peer\" starts another program beside it.
    set(kind quick)
    list(FIND dorvan_peer_suites \"\${suite}\" at)
    if(at GREATER -1)
      set(kind peer)
    endif()
    add_test(\"${folder}.\${suite}\" [==[$<TARGET_FILE:${target}>]==] \"--gtest_filter=\${suite}.*\" --gtest_brief=1)
    set_tests_properties(\"${folder}.\${suite}\" PROPERTIES
      TIMEOUT ${DORVAN_SUITE_TIMEOUT}
      LABELS \"${folder};\${kind}\"
      WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      ENVIRONMENT [==[${environment}]==])
  endforeach()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# dorvan_control_library(<name> SOURCES file... LIBS library...)
# A control: a shared library of the program's sources that exports only DllGetClassObject, DllCanUnloadNow,
# DllRegisterServer and DllUnregisterServer (cmake/ControlExports.map). Every static layer it links is compiled
# position-independent and stays hidden inside it, so that its contexts and class registry are its own, whatever
# else the process loads.
function(dorvan_control_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} dorvan_warnings)
  target_link_options(${name} PRIVATE "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/ControlExports.map"
                      "-Wl,--exclude-libs,ALL")
  # Every symbol resolved inside the library, except under clang's sanitizers: their runtime lives in the
  # executable that loads the library, so a shared library leaves its entry points to the loader.
  if(NOT (DORVAN_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name} PRIVATE "-Wl,-z,defs")
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/ControlExports.map")
  # The layers below it, walked through their links.
  set(pending ${ARG_LIBS})
  set(seen "")
  while(pending)
    list(POP_FRONT pending lib)
    if(NOT TARGET ${lib} OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      set_property(TARGET ${lib} PROPERTY POSITION_INDEPENDENT_CODE ON)
    endif()
    get_target_property(links ${lib} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
endfunction()
