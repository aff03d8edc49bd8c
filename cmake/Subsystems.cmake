# zuvo_subsystem(<target> <folder> <deps...>): a static library of every .cpp below <folder>, listed
# in ZUVO_SUBSYSTEM_LIBS (which the extension links). A folder without sources fails the configure:
# the extension needs every subsystem.
# zuvo_folder_library(<target> <folder> <deps...>): the same library, left out of
# ZUVO_SUBSYSTEM_LIBS: for what only tools, tests, fuzz targets and benchmarks link.
set(ZUVO_SUBSYSTEM_LIBS "" CACHE INTERNAL "")

# zuvo_unity(<target>): with ZUVO_UNITY, the target compiles its sources in batches of
# ZUVO_UNITY_BATCH_SIZE (one translation unit per batch, files in path order). File-local names
# (anonymous namespaces, static functions, macros, using-declarations) then share a translation
# unit with the other files of the batch, so they must be unique within the target's folder.
# A file that cannot share one sets SKIP_UNITY_BUILD_INCLUSION.
# Files that keep a translation unit of their own: a class with external linkage holding members
# of types from the file's anonymous namespace (GCC warns about that in an included file).
set(ZUVO_UNITY_SKIP ${CMAKE_SOURCE_DIR}/uaclient/dictionary/UaDataTypeDictionary.cpp)
set_source_files_properties(${ZUVO_UNITY_SKIP} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

function(zuvo_unity target)
  if(ZUVO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${ZUVO_UNITY_BATCH_SIZE})
  endif()
endfunction()

function(zuvo_folder_library target folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/entry/ext_interface\\.cpp$")
  if(NOT sources)
    message(FATAL_ERROR "${folder}/ holds no sources: the library ${target} cannot be built")
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARGN})
  if(ZUVO_UNITY_LIBRARIES)
    zuvo_unity(${target})
  endif()
endfunction()

function(zuvo_subsystem target folder)
  zuvo_folder_library(${target} ${folder} ${ARGN})
  set(ZUVO_SUBSYSTEM_LIBS ${ZUVO_SUBSYSTEM_LIBS} ${target} CACHE INTERNAL "")
endfunction()

# zuvo_test_suite(<name> <folder> <deps...>): one GoogleTest program of every .cpp below
# tests/<folder>; zuvo_add_gtest_cases registers its cases with CTest.
function(zuvo_test_suite name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  if(ZUVO_TSAN AND ZUVO_TSAN_FILTER)
    zuvo_sources_for_filter(sources "${ZUVO_TSAN_FILTER}" ${sources})
    if(NOT sources)
      return()
    endif()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  zuvo_unity(${name})
  zuvo_add_gtest_cases(${name})
endfunction()

# Each GoogleTest test suite of a program is one CTest test "<program>.<Suite>" (running
# <program> --gtest_filter=<Suite>.*), labelled with the program's name, so that CTest spreads the
# suites over the cores while the tests of a suite still share what their suite fixture starts
# once (a node-opcua peer, a simulated device). ZUVO_TEST_REGISTRATION=test registers every test
# on its own instead ("<program>.<Suite>.<Name>"; a suite fixture then starts for each test).
# A ThreadSanitizer tree registers only the tests that ZUVO_TSAN_FILTER selects. The program's
# target property ZUVO_TEST_COSTS ("Suite=seconds" entries) gives the COST of its long suites.
# The cases are listed when CTest starts, from the built program (again after it changed); a
# program not built in the tree shows as one test "<program>.NOT_BUILT".
set(ZUVO_TEST_REGISTRATION "suite" CACHE STRING "CTest test per GoogleTest suite (suite) or per test (test)")
set_property(CACHE ZUVO_TEST_REGISTRATION PROPERTY STRINGS suite test)
if(NOT ZUVO_TEST_REGISTRATION MATCHES "^(suite|test)$")
  message(FATAL_ERROR "ZUVO_TEST_REGISTRATION must be suite or test, not '${ZUVO_TEST_REGISTRATION}'")
endif()

function(zuvo_add_gtest_cases name)
  set(filter "")
  if(ZUVO_TSAN)
    set(filter "${ZUVO_TSAN_FILTER}")
  endif()
  set(settings "${CMAKE_CURRENT_BINARY_DIR}/${name}_cases_include.cmake")
  set(environment "ZUVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "ZUVO_BINARY_DIR=${CMAKE_BINARY_DIR}")
  file(GENERATE OUTPUT "${settings}" CONTENT
"set(zuvo_program [==[$<TARGET_FILE:${name}>]==])
set(zuvo_name [==[${name}]==])
set(zuvo_out [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_cases]==])
set(zuvo_mode [==[${ZUVO_TEST_REGISTRATION}]==])
set(zuvo_filter [==[${filter}]==])
set(zuvo_environment [==[${environment}]==])
set(zuvo_workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(zuvo_settings [==[${settings}]==])
set(zuvo_costs [==[$<TARGET_PROPERTY:${name},ZUVO_TEST_COSTS>]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/GTestCaseList.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${settings}")
endfunction()

# A ThreadSanitizer tree runs only the tests that ZUVO_TSAN_FILTER (a GoogleTest filter) selects;
# it then builds of each test program only the files that may hold such a test, and the files
# without tests (fixtures, helpers). A file is left out only when every test in it is a plain
# TEST/TEST_F whose full name "Suite.Name" no positive pattern of the filter matches; scripts/test.sh
# checks that the program lists the same selected tests as the normal build's.
set(ZUVO_TSAN_FILTER "" CACHE STRING
    "GoogleTest filter of the tests run under ThreadSanitizer; empty builds every test file")

function(zuvo_sources_for_filter out filter)
  string(FIND "${filter}" "-" negative)
  if(negative GREATER_EQUAL 0)
    string(SUBSTRING "${filter}" 0 ${negative} filter)
  endif()
  string(REPLACE ":" ";" patterns "${filter}")
  set(regexes "")
  foreach(pattern IN LISTS patterns)
    if(pattern STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "([][.+^$(){}|\\])" "\\\\\\1" regex "${pattern}")
    string(REPLACE "*" ".*" regex "${regex}")
    string(REPLACE "?" "." regex "${regex}")
    list(APPEND regexes "^${regex}$")
  endforeach()
  set(kept "")
  set(helpers "")
  foreach(source IN LISTS ARGN)
    file(STRINGS ${source} starts REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
    file(STRINGS ${source} plain REGEX "^[ \t]*(TEST|TEST_F)[ \t]*\\([ \t]*[A-Za-z0-9_]+[ \t]*,[ \t]*[A-Za-z0-9_]+[ \t]*\\)")
    list(LENGTH starts startCount)
    list(LENGTH plain plainCount)
    set(keep FALSE)
    if(startCount EQUAL 0)
      # No tests: a fixture or helper. A program of helpers alone is not built.
      list(APPEND helpers ${source})
      continue()
    elseif(NOT startCount EQUAL plainCount OR regexes STREQUAL "")
      set(keep TRUE)   # tests this reading cannot name exactly
    else()
      foreach(line IN LISTS plain)
        string(REGEX REPLACE "^[ \t]*TEST_?F?[ \t]*\\([ \t]*([A-Za-z0-9_]+)[ \t]*,[ \t]*([A-Za-z0-9_]+).*$" "\\1.\\2" testName "${line}")
        foreach(regex IN LISTS regexes)
          if(testName MATCHES "${regex}")
            set(keep TRUE)
            break()
          endif()
        endforeach()
        if(keep)
          break()
        endif()
      endforeach()
    endif()
    if(keep)
      list(APPEND kept ${source})
    endif()
  endforeach()
  if(kept)
    list(APPEND kept ${helpers})
  endif()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()
