# Shared helpers for the module and test targets.

# QB_WERROR: warnings stop the build. On where we build (scripts/run-tests,
# CI); off by default, so that a newer compiler's new warning never stops a
# newcomer's or a packager's build.
option(QB_WERROR "Treat compiler warnings as errors" OFF)
set(QB_WARNINGS -Wall -Wextra)
if(QB_WERROR)
  list(APPEND QB_WARNINGS -Werror)
endif()

if(QB_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # clang 14 cannot emit the function-type check for split coroutines
    # ("Cannot represent a difference across sections").
    add_compile_options(-fno-sanitize=function)
  endif()
elseif(QB_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(QB_SANITIZE)
  message(FATAL_ERROR "QB_SANITIZE must be empty, address or thread")
endif()
# Line tables only (-g1): enough for backtraces, gdb's line stepping and the
# sanitizers' reports, at a fifth less compile time than full debug
# information and a quarter of the object size.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
# The test files look for faults, not for speed: unoptimised, a test file
# compiles in under half the time -O2 takes here (a third less than at -O1
# under AddressSanitizer). The libraries under test and the benchmarks keep
# their stage's optimisation.
set(QB_TEST_OPTIMIZATION -O0)
# Qt asks the programs that link it for position-independent code, and GLib's
# compile flags bring -pthread; every test program compiles with both, so that
# one compiled header fits them all.
set(QB_TEST_CODE_MODEL -fPIC -pthread)
if(QB_SANITIZE)
  # The sanitizer stages look for faults, not for speed: unoptimised, the
  # instrumented code compiles in under half the time of -O1 (clang 14, a
  # batch of eight library sources: 15 s against 36 s under AddressSanitizer,
  # 14 s against 22 s under ThreadSanitizer), and the reports' stacks are the
  # source's own.
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O0 -g1 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O0 -g1 -DNDEBUG")
  # GCC 12's flow analysis under the sanitizers reports uninitialised
  # members inside the standard library (std::regex's std::function states);
  # the main build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND QB_WARNINGS -Wno-maybe-uninitialized)
  endif()
endif()

# Programs that never ship link as plain executables, not position-independent
# ones: the dynamic loader then has none of their relocations to apply, which
# under the sanitizers (about 1.3 million relative relocations in a test
# program) was over half of each test process's start. The code still
# compiles position-independent where Qt asks for it. The sanitizer stages'
# programs are for tests only; elsewhere the shipped program keeps its PIE.
set(QB_NO_PIE_LINK -no-pie)
if(QB_SANITIZE)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${QB_NO_PIE_LINK}>)
endif()

# Link with lld where it is installed: the many test programs each link the
# large static libraries, which the default linker takes three times as long
# to do.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" QB_HAS_LLD)
if(QB_HAS_LLD)
  add_link_options(-fuse-ld=lld)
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

# Each library compiles its sources in batches of eight, one translation unit
# per batch: the headers, most of a compile's cost here, are read once per
# batch rather than once per file. File-local names (anonymous namespaces,
# statics) must therefore differ between the sources of one library.
option(QB_UNITY_BUILD "Compile each library's sources in batches" ON)

# quillbox_compile_in_batches(<target>)
# The target compiles its sources in batches of eight (QB_UNITY_BUILD).
function(quillbox_compile_in_batches target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${QB_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8)
  if(QB_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A batch includes its sources as headers, so GCC would take the
    # anonymous-namespace types they share with their own classes for an
    # ODR hazard across translation units, which a batch does not have.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# quillbox_library(<target> SOURCES <files>... [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# quillbox_library(<target> INTERFACE [DEPS <targets>...])
# One static library of the listed sources. Its headers are found from the
# repository root ("QuillboxCore/History/TranscriptStore.hpp"). DEPS are the
# targets its headers use (linked PUBLIC), PRIVATE_DEPS those only its sources
# use. INTERFACE makes a library of a folder that holds headers only.
function(quillbox_library target)
  cmake_parse_arguments(ARG "INTERFACE" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES AND NOT ARG_INTERFACE)
    message(FATAL_ERROR "quillbox_library(${target}): name its SOURCES, or say INTERFACE for headers only")
  endif()
  if(ARG_INTERFACE)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  quillbox_compile_in_batches(${target})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_options(${target} PRIVATE ${QB_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# quillbox_test(<target> LABELS <labels>... SOURCES <files>... [DEPS <targets>...] [TIMEOUT <s>] [SERIAL])
# A GoogleTest executable; each test case becomes one ctest test with the labels.
# SERIAL runs its tests one at a time with the other SERIAL tests (each beside
# tests without it), for tests whose outcome rests on waits for an outside
# service.
function(quillbox_test target)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "LABELS;SOURCES;DEPS" ${ARGN})
  if(QB_TEST_LABEL AND NOT QB_TEST_LABEL IN_LIST ARG_LABELS)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  # A program of several test files compiles them in batches, as the
  # libraries do: file-local names must differ between its files.
  quillbox_compile_in_batches(${target})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_options(${target} PRIVATE ${QB_WARNINGS} ${QB_TEST_OPTIMIZATION} ${QB_TEST_CODE_MODEL})
  target_precompile_headers(${target} REUSE_FROM QuillboxTestHeaders)
  target_link_options(${target} PRIVATE ${QB_NO_PIE_LINK})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} QuillboxTestSupport GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  # Several labels must reach the discovered tests as one LABELS list, and a
  # list cannot pass through gtest_discover_tests' PROPERTIES as it is: on its
  # way the value goes through three list expansions (the argument parser of
  # gtest_discover_tests, the post-build command line that runs the discovery
  # script, and that script), each of which splits at an unescaped ";" and eats
  # one level of escaping. Eight backslashes before each ";" leave exactly one
  # "unit;concurrency" in the generated set_tests_properties call. (Setting
  # the labels afterwards on the TEST_LIST of discovery would be plainer, but
  # that list leaves out every test whose name holds a square bracket, such as
  # the window-title cases.) The ctest list with its labels is the check:
  # `ctest -N -V` and `ctest -L <label>`.
  string(REPLACE ";" "\\\\\\\\\\\\\\\\;" labels "${ARG_LABELS}")
  # SERIAL tests (a desktop of their own: Xvfb, D-Bus, PulseAudio, with
  # waits for them) run one at a time among themselves, beside the others.
  # They are the longest chain of the run, so each is given a high cost:
  # ctest starts the costliest tests first, and so this chain from the
  # first moment, with the other tests beside it (a cold run has no
  # measured costs to order by).
  set(lock "")
  if(ARG_SERIAL)
    set(lock RESOURCE_LOCK quillbox-desktop COST 1000)
  endif()
  set(environment "QB_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(QB_SANITIZE STREQUAL "address" AND NOT "unit" IN_LIST ARG_LABELS)
    # Leak checking covers the unit tests. The integration and desktop tests
    # run the real X11, D-Bus, PulseAudio and Qt clients, whose libraries keep
    # their allocations to the end of the process.
    list(APPEND environment "ASAN_OPTIONS=detect_leaks=0")
  endif()
  # A unit test program runs as one ctest test, all its cases in one
  # process: a process's start and, with leak checking, its exit cost a
  # sanitizer build's test program 0.5-0.9 s of CPU, which for 1,500 unit
  # cases was three quarters of their time. Unit cases keep no state between
  # them that outlives the case; the programs with real outside services
  # (integration, widget, desktop) keep a process per case, as do the
  # ThreadSanitizer build's, whose reports are best tied to one case. A
  # failing case is named in the program's own output
  # (`<program> --gtest_filter=...` runs one).
  if("unit" IN_LIST ARG_LABELS AND NOT QB_SANITIZE STREQUAL "thread")
    add_test(NAME ${target} COMMAND ${target})
    math(EXPR whole_timeout "${ARG_TIMEOUT} * 5")
    set_tests_properties(${target} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${whole_timeout}
      ENVIRONMENT "${environment}" ${lock})
    return()
  endif()
  string(REPLACE ";" "\\\\\\\\\\\\\\\\;" environment "${environment}")
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT} ${lock}
    ENVIRONMENT "${environment}")
endfunction()

# quillbox_check_folders()
# Folders are added by name, each by its parent. This stops the configure step
# when a folder below one that was added has a CMakeLists.txt that nobody adds
# (a new folder left out, or one that came with a merge): its targets and
# tests would be missing without a word.
function(quillbox_check_folders)
  set(added "${PROJECT_SOURCE_DIR}")
  set(pending "${PROJECT_SOURCE_DIR}")
  while(pending)
    list(POP_FRONT pending folder)
    get_property(children DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    list(APPEND added ${children})
    list(APPEND pending ${children})
  endwhile()
  get_property(tops DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY SUBDIRECTORIES)
  foreach(top ${tops})
    file(GLOB_RECURSE lists "${top}/*/CMakeLists.txt")
    foreach(list_file ${lists})
      get_filename_component(folder "${list_file}" DIRECTORY)
      if(NOT folder IN_LIST added)
        file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${folder}")
        message(FATAL_ERROR "${shown}/CMakeLists.txt is not added by any add_subdirectory()")
      endif()
    endforeach()
  endforeach()
endfunction()
