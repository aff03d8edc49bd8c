# Run by CTest (through the file that zuvo_add_gtest_cases writes for each test program): lists
# the GoogleTest cases of the program and registers them, one CTest test per test suite or per
# test. The registration is kept in <zuvo_out>.cmake and made again when the program, the
# settings or this file changed.
# Set by the caller: zuvo_program (path), zuvo_name (program name), zuvo_out, zuvo_mode
# (suite|test), zuvo_filter (GoogleTest filter or empty), zuvo_environment (NAME=value list),
# zuvo_workdir, zuvo_settings (the caller's file). Every variable of this file starts with zuvo_:
# CTest includes the files of all programs into one scope.

if(NOT EXISTS "${zuvo_program}")
  # Not built in this tree: one failing test that says so, under the program's label.
  add_test("${zuvo_name}.NOT_BUILT" /bin/sh -c "echo '${zuvo_program} is not built' >&2; exit 1")
  set_tests_properties("${zuvo_name}.NOT_BUILT" PROPERTIES LABELS "${zuvo_name}")
  return()
endif()

if(NOT EXISTS "${zuvo_out}.cmake" OR "${zuvo_program}" IS_NEWER_THAN "${zuvo_out}.cmake" OR
   "${zuvo_settings}" IS_NEWER_THAN "${zuvo_out}.cmake" OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${zuvo_out}.cmake")
  set(zuvo_list_args --gtest_list_tests)
  if(zuvo_filter)
    list(APPEND zuvo_list_args "--gtest_filter=${zuvo_filter}")
  endif()
  foreach(zuvo_variable IN LISTS zuvo_environment)
    string(REGEX MATCH "^[^=]+" zuvo_variable_name "${zuvo_variable}")
    string(REGEX REPLACE "^[^=]+=" "" zuvo_variable_value "${zuvo_variable}")
    set(ENV{${zuvo_variable_name}} "${zuvo_variable_value}")
  endforeach()
  execute_process(COMMAND "${zuvo_program}" ${zuvo_list_args} WORKING_DIRECTORY "${zuvo_workdir}"
                  OUTPUT_VARIABLE zuvo_listing ERROR_VARIABLE zuvo_listing_errors RESULT_VARIABLE zuvo_listed
                  TIMEOUT 120)
  if(NOT zuvo_listed EQUAL 0)
    message(FATAL_ERROR "${zuvo_program} --gtest_list_tests failed (${zuvo_listed}):\n"
                        "${zuvo_listing}\n${zuvo_listing_errors}")
  endif()

  # "Suite." lines, each followed by its "  Name" lines (a "  # ..." comment may follow either).
  string(REPLACE ";" "\\;" zuvo_listing "${zuvo_listing}")
  string(REPLACE "\n" ";" zuvo_lines "${zuvo_listing}")
  set(zuvo_suites "")
  set(zuvo_suite "")
  foreach(zuvo_line IN LISTS zuvo_lines)
    if(zuvo_line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
      set(zuvo_suite "${CMAKE_MATCH_1}")
    elseif(zuvo_line MATCHES "^  ([^ #][^ ]*)( +#.*)?$" AND NOT zuvo_suite STREQUAL "")
      set(zuvo_test "${CMAKE_MATCH_1}")
      # Disabled tests do not run unless asked for.
      if(zuvo_suite MATCHES "(^|/)DISABLED_" OR zuvo_test MATCHES "^DISABLED_")
        continue()
      endif()
      string(MAKE_C_IDENTIFIER "zuvo_tests_${zuvo_name}_${zuvo_suite}" zuvo_key)
      if(NOT DEFINED ${zuvo_key})
        list(APPEND zuvo_suites "${zuvo_suite}")
        set(${zuvo_key} "")
      endif()
      list(APPEND ${zuvo_key} "${zuvo_test}")
    endif()
  endforeach()

  set(zuvo_script "set(zuvo_registered \"\")\n")
  foreach(zuvo_suite IN LISTS zuvo_suites)
    string(MAKE_C_IDENTIFIER "zuvo_tests_${zuvo_name}_${zuvo_suite}" zuvo_key)
    set(zuvo_cases "")
    if(zuvo_mode MATCHES "^test$")
      foreach(zuvo_test IN LISTS ${zuvo_key})
        list(APPEND zuvo_cases "${zuvo_name}.${zuvo_suite}.${zuvo_test}|${zuvo_suite}.${zuvo_test}")
      endforeach()
    elseif(zuvo_filter)
      # Under a filter, the suite runs exactly the tests the filter selects.
      set(zuvo_selected "")
      foreach(zuvo_test IN LISTS ${zuvo_key})
        list(APPEND zuvo_selected "${zuvo_suite}.${zuvo_test}")
      endforeach()
      list(JOIN zuvo_selected ":" zuvo_suite_filter)
      list(APPEND zuvo_cases "${zuvo_name}.${zuvo_suite}|${zuvo_suite_filter}")
    else()
      list(APPEND zuvo_cases "${zuvo_name}.${zuvo_suite}|${zuvo_suite}.*")
    endif()
    foreach(zuvo_case IN LISTS zuvo_cases)
      string(REGEX REPLACE "\\|.*$" "" zuvo_case_name "${zuvo_case}")
      string(REGEX REPLACE "^[^|]*\\|" "" zuvo_case_filter "${zuvo_case}")
      string(APPEND zuvo_script "add_test([==[${zuvo_case_name}]==] [==[${zuvo_program}]==] --gtest_brief=1 "
                                "[==[--gtest_filter=${zuvo_case_filter}]==])\n"
                                "list(APPEND zuvo_registered [==[${zuvo_case_name}]==])\n")
    endforeach()
  endforeach()
  file(WRITE "${zuvo_out}.cmake" "${zuvo_script}")
endif()

include("${zuvo_out}.cmake")
if(zuvo_registered)
  set_tests_properties(${zuvo_registered} PROPERTIES LABELS "${zuvo_name}" ENVIRONMENT "${zuvo_environment}"
                       WORKING_DIRECTORY "${zuvo_workdir}")
endif()
# The known long suites start first (per test: each test of such a suite).
foreach(zuvo_cost IN LISTS zuvo_costs)
  string(REGEX REPLACE "=.*$" "" zuvo_cost_suite "${zuvo_cost}")
  string(REGEX REPLACE "^[^=]*=" "" zuvo_cost_value "${zuvo_cost}")
  foreach(zuvo_case_name IN LISTS zuvo_registered)
    if(zuvo_case_name STREQUAL "${zuvo_name}.${zuvo_cost_suite}" OR
       zuvo_case_name MATCHES "^${zuvo_name}\\.${zuvo_cost_suite}\\.[^.]+$")
      set_tests_properties("${zuvo_case_name}" PROPERTIES COST "${zuvo_cost_value}")
    endif()
  endforeach()
endforeach()
