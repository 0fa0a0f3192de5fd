# Shared CMake helpers.

# add_subdirectory when the folder has a CMakeLists.txt
function(zarvo_add_subdirectory_if_exists dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# Adds every direct sub-folder of the current source folder that has a CMakeLists.txt,
# in sorted order, so that each subsystem owns its own list of sources.
function(zarvo_add_all_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# The exit code of a test that skipped for a missing requirement (no keyring, devbackend or root):
# CTest reports it as skipped, not passed. Tests use it through tests/support/requirements.h.
set(ZARVO_TEST_SKIP_EXIT_CODE 77)

# zarvo_add_test(<name> SOURCES ... [LIBS ...] LABELS ... [ENV ...] [TIMEOUT s])
# A QtTest executable registered with CTest, run headless.
function(zarvo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE ZARVO_TEST_SKIP_EXIT_CODE=${ZARVO_TEST_SKIP_EXIT_CODE})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    SKIP_RETURN_CODE ${ZARVO_TEST_SKIP_EXIT_CODE}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZARVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZARVO_BINARY_DIR=${PROJECT_BINARY_DIR};${T_ENV}")
endfunction()

# zarvo_add_benchmark(<name> SOURCES ... [LIBS ...])
function(zarvo_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${B_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()

# zarvo_add_fuzzer(<name> SOURCES ... [LIBS ...]) — libFuzzer target, clang only.
function(zarvo_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()
