# Shared helpers for the module and test targets.

set(QB_WARNINGS -Wall -Wextra -Werror)

if(QB_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QB_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(QB_SANITIZE)
  message(FATAL_ERROR "QB_SANITIZE must be empty, address or thread")
endif()

# QB_BUILD_FUZZ: libFuzzer targets (fuzz/), instrumented with ASan and UBSan; clang only.
option(QB_BUILD_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(QB_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QB_BUILD_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  # clang 14 cannot emit the function-type check for split coroutines
  # ("Cannot represent a difference across sections"): leave that one check out.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# quillbox_library(<target> [DEPS <targets>...])
# One static library from every .cpp in the calling folder (recursively).
function(quillbox_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  # Remember the library under its top folder (QuillboxCore, Platform, ...) for the umbrella targets.
  file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "/.*" "" _top "${_rel}")
  set_property(GLOBAL APPEND PROPERTY QB_LIBS_${_top} ${target})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    # A folder that holds headers only so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_options(${target} PRIVATE ${QB_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# quillbox_test(<target> LABELS <labels>... SOURCES <files>... [DEPS <targets>...] [TIMEOUT <s>] [SERIAL])
# A GoogleTest executable; each test case becomes one ctest test with the labels.
# SERIAL runs each of its tests with no other test beside it, for tests whose
# outcome rests on fixed waits for an outside service.
function(quillbox_test target)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "LABELS;SOURCES;DEPS" ${ARGN})
  if(QB_TEST_LABEL AND NOT QB_TEST_LABEL IN_LIST ARG_LABELS)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_options(${target} PRIVATE ${QB_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} QuillboxTestSupport GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  # Several labels must reach the discovered tests as one LABELS list. The
  # list passes through three list expansions on its way (the argument parser
  # of gtest_discover_tests, the post-build command line and the discovery
  # script), each of which eats one level of escaping: hence eight backslashes.
  string(REPLACE ";" "\\\\\\\\\\\\\\\\;" labels "${ARG_LABELS}")
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL ${serial}
    ENVIRONMENT "QB_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# quillbox_subdirectories(<umbrella>)
# Adds every sub-folder that has a CMakeLists.txt, and an INTERFACE target <umbrella>
# linking each library they declared with quillbox_library().
macro(quillbox_subdirectories umbrella)
  file(GLOB _qb_children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  foreach(_qb_child ${_qb_children})
    get_filename_component(_qb_dir "${_qb_child}" DIRECTORY)
    add_subdirectory(${_qb_dir})
  endforeach()
  if(NOT TARGET ${umbrella})
    file(RELATIVE_PATH _qb_rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    get_property(_qb_libs GLOBAL PROPERTY QB_LIBS_${_qb_rel})
    add_library(${umbrella} INTERFACE)
    target_link_libraries(${umbrella} INTERFACE ${_qb_libs})
  endif()
endmacro()
