# zuvo_subsystem(<target> <folder> <deps...>): a static library of every .cpp below <folder>.
# A folder without sources yet gives an INTERFACE library, so the link graph stays the same
# while subsystems arrive one by one.
set(ZUVO_SUBSYSTEM_LIBS "" CACHE INTERNAL "")

function(zuvo_subsystem target folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/entry/ext_interface\\.cpp$")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARGN})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
  set(ZUVO_SUBSYSTEM_LIBS ${ZUVO_SUBSYSTEM_LIBS} ${target} CACHE INTERNAL "")
endfunction()

# zuvo_test_suite(<name> <folder> <deps...>): one GoogleTest program of every .cpp below
# tests/<folder>, registered with CTest as one test: one process per program, so a program's
# tests share what is expensive to start (the node-opcua peer).
function(zuvo_test_suite name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "ZUVO_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZUVO_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
