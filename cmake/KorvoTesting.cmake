# korvo_add_test(NAME SOURCES ... [LIBS ...] [FIXTURES ...] [ENVIRONMENT ...] [TIMEOUT s])
# One QtTest executable run by CTest on the offscreen platform; each test makes its own fresh
# temporary profiles (FreshProfile and StoreFixture in tests/common). FIXTURES names the
# testenv servers the test needs, e.g. dovecot.
function(korvo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;FIXTURES;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # A test is mostly one source, so batching gains nothing, and each test file keeps its own
  # file-local helpers out of the others' way.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
      KORVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KORVO_BINARY_DIR="${PROJECT_BINARY_DIR}"
      KORVO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  # No test reaches the desktop session's bus, so none leaves items in a developer's keyring;
  # the keyring test starts a bus of its own.
  set(env "QT_QPA_PLATFORM=offscreen" "KORVO_TESTENV_DIR=${PROJECT_BINARY_DIR}/testenv/run"
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/korvo-test-bus" ${T_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(T_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  if(T_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# Adds every immediate sub-folder of the current folder that has a CMakeLists.txt.
function(korvo_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# korvo_add_core_library(SUBSYSTEM SOURCES ... [DEPENDS korvo_shell ...] [LIBS ...])
# Creates korvo_<subsystem>, a static library of core code (no widgets), part of korvocore.
function(korvo_add_core_library subsystem)
  cmake_parse_arguments(L "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  set(target korvo_${subsystem})
  add_library(${target} STATIC ${L_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC Qt6::Core Qt6::Network Qt6::Sql Qt6::Concurrent ${L_DEPENDS} ${L_LIBS})
  target_link_libraries(korvocore INTERFACE ${target})
endfunction()

# korvo_add_ui_library(SUBSYSTEM SOURCES ... [DEPENDS ...] [LIBS ...])
# Creates korvoui_<subsystem>: the windows of a subsystem, linked with its core library.
function(korvo_add_ui_library subsystem)
  cmake_parse_arguments(L "" "" "SOURCES;DEPENDS;LIBS" ${ARGN})
  set(target korvoui_${subsystem})
  add_library(${target} STATIC ${L_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC korvo_${subsystem} Qt6::Gui Qt6::Widgets Qt6::PrintSupport ${L_DEPENDS} ${L_LIBS})
  target_link_libraries(korvoui INTERFACE ${target})
endfunction()

# korvo_add_fuzzer(NAME SOURCES ... [LIBS ...] [CORPUS dir ...])
# A libFuzzer target with AddressSanitizer and UndefinedBehaviorSanitizer. Only built in a
# tree configured with KORVO_FUZZ=ON and clang (scripts/fuzz); there a CTest test labelled
# "fuzz" runs it for KORVO_FUZZ_SECONDS over its seed corpus.
set(KORVO_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz test runs")
function(korvo_add_fuzzer name)
  if(NOT KORVO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;CORPUS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  add_dependencies(korvo_fuzzers ${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  # A seed folder that does not exist is left out: libFuzzer stops at a missing one. An input a
  # fuzz target once crashed on is kept among its seeds (such as tests/reading/fixtures/), so
  # there is no separate regression folder to name.
  set(seeds)
  foreach(dir IN LISTS F_CORPUS)
    if(IS_DIRECTORY ${dir})
      list(APPEND seeds ${dir})
    endif()
  endforeach()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
                   $<TARGET_FILE:${name}> -max_total_time=${KORVO_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
                   ${work} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  file(MAKE_DIRECTORY ${work})
endfunction()
