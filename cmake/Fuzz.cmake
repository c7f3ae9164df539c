# Smoke runs of the libFuzzer targets. Every harness folder (a stand-alone clang project, see
# tests/fuzz/run_target.sh) is built once into one clang build folder, <build>/fuzz, by the test
# fuzz_build: all targets in parallel, before the first smoke run (a ctest fixture). Each smoke run then
# only runs its target over its seed corpus.
#
#   kartolin_add_fuzz_smoke(NAME name HARNESS dir TARGET target CORPUS dir [LEAKS] [SECONDS n]
#                           [ENVIRONMENT VAR=value...])
# LEAKS stops the run on a leak too (targets that go through Qt's machinery leave it off: Qt's own
# one-time allocations in libraries built without the sanitizer are not theirs).
find_program(KARTOLIN_FUZZ_CLANG NAMES clang++-14 clang++)
set(KARTOLIN_FUZZ_BUILD_DIR ${CMAKE_BINARY_DIR}/fuzz)

function(kartolin_add_fuzz_smoke)
  cmake_parse_arguments(F "LEAKS" "NAME;HARNESS;TARGET;CORPUS;SECONDS" "ENVIRONMENT" ${ARGN})
  if(NOT KARTOLIN_FUZZ_CLANG)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  set(leaks 0)
  if(F_LEAKS)
    set(leaks 1)
  endif()
  set_property(GLOBAL APPEND PROPERTY KARTOLIN_FUZZ_HARNESSES ${F_HARNESS})
  add_test(NAME ${F_NAME}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/run_target.sh ${F_HARNESS} ${F_TARGET} ${F_CORPUS}
                   ${KARTOLIN_FUZZ_BUILD_DIR} -max_total_time=${F_SECONDS})
  set_tests_properties(${F_NAME} PROPERTIES TIMEOUT 600 LABELS fuzz FIXTURES_REQUIRED kartolin_fuzz_build
                       ENVIRONMENT "LEAKS=${leaks};${F_ENVIRONMENT}")
endfunction()

# Called once at the end of the top folder, when every smoke run is known.
function(kartolin_add_fuzz_build)
  get_property(harnesses GLOBAL PROPERTY KARTOLIN_FUZZ_HARNESSES)
  if(NOT harnesses)
    return()
  endif()
  list(REMOVE_DUPLICATES harnesses)
  string(REPLACE ";" "|" harness_list "${harnesses}")
  add_test(NAME fuzz_build
           COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/build_all.sh ${KARTOLIN_FUZZ_BUILD_DIR} "${harness_list}")
  # Started first: the smoke runs wait for it, and it keeps both processors busy for a while.
  set_tests_properties(fuzz_build PROPERTIES TIMEOUT 1800 LABELS fuzz FIXTURES_SETUP kartolin_fuzz_build
                       COST 10000)
endfunction()
