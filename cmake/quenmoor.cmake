include(GoogleTest)

# Where tests leave their files, one folder per test program or end-to-end scenario.
set(QM_TEST_FILES_DIR ${CMAKE_BINARY_DIR}/test_files)

# Tests that start an X server hold this lock: servers started side by side race for display numbers.
set(QM_X_SERVER_LOCK x_server)

# qm_test(NAME name LABEL label SOURCES ... [LIBS ...] [ENV VAR=value ...] [X_SERVER])
# One GoogleTest program; every test in it becomes a ctest test carrying the label, and the program run whole
# becomes one more, NAME.whole. X_SERVER: its tests start their own X server and take the lock
# QM_X_SERVER_LOCK, so no two servers start at once.
function(qm_test)
  cmake_parse_arguments(T "X_SERVER" "NAME;LABEL" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Tests run through env(1) with their variables: a list-valued ENVIRONMENT property does not survive the
  # discovery step of this CMake version.
  find_program(QM_ENV_PROGRAM env REQUIRED)
  # Each program's files (testing::TempDir(), pictures to look at) go to a folder of its own under the build
  # tree, never to the system's temporary folder or the program directory's shots/.
  set(files_dir ${QM_TEST_FILES_DIR}/${T_NAME})
  add_custom_command(TARGET ${T_NAME} POST_BUILD COMMAND ${CMAKE_COMMAND} -E make_directory ${files_dir})
  set(variables QUENMOOR_NONINTERACTIVE=1 QM_SOURCE_DIR=${CMAKE_SOURCE_DIR} QM_RUN_DIR=${QM_RUN_DIR}
      TEST_TMPDIR=${files_dir} ${T_ENV})
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${QM_ENV_PROGRAM};${variables}")
  set(properties LABELS ${T_LABEL})
  if(T_X_SERVER)
    list(APPEND properties RESOURCE_LOCK ${QM_X_SERVER_LOCK})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ${properties})
  # The whole program once more in one process: state that one case leaves behind must not decide another's.
  add_test(NAME ${T_NAME}.whole
    COMMAND ${QM_ENV_PROGRAM} ${variables} $<TARGET_FILE:${T_NAME}>
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${T_NAME}.whole PROPERTIES ${properties})
endfunction()

# qm_bench(NAME name SOURCES ... [LIBS ...]): a Google Benchmark program under build/bench/, run by `make bench`.
function(qm_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# qm_program(NAME name SOURCES ... [LIBS ...]): a program placed in the program directory.
function(qm_program)
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${P_NAME} ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS} Threads::Threads)
  set_target_properties(${P_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QM_RUN_DIR})
endfunction()

# qm_runtime_library(NAME name SOURCES ... [LIBS ...]): a shared library that the programs load by name at run
# time ("name.dll" is looked up as "libname.so" in the program directory).
function(qm_runtime_library)
  cmake_parse_arguments(L "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${L_NAME} SHARED ${L_SOURCES})
  target_link_libraries(${L_NAME} PRIVATE ${L_LIBS})
  set_target_properties(${L_NAME} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${QM_RUN_DIR})
endfunction()
