# Warnings and sanitizer flags shared by every target of the project.
add_library(vornix_warnings INTERFACE)
target_compile_options(vornix_warnings INTERFACE -Wall -Wextra)
if(VORNIX_SANITIZE)
  target_compile_options(vornix_warnings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(vornix_warnings INTERFACE -fsanitize=address,undefined)
endif()

# vornix_add_library(NAME <target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library whose include root is the repository, so headers are included as
# "retarget/Robot.h", "engine/src/core/Log.h" and so on.
function(vornix_add_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${A_NAME} STATIC ${A_SOURCES})
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_PUBLIC_LIBS} PRIVATE vornix_warnings ${A_PRIVATE_LIBS})
endfunction()

# vornix_add_test(NAME <target> LABELS <label...> SOURCES ... LIBS ...)
# One GoogleTest program, registered test by test with CTest under the given labels.
function(vornix_add_test)
  cmake_parse_arguments(A "" "NAME" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE vornix_warnings ${A_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${A_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    PROPERTIES LABELS "${A_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# vornix_add_bench(NAME <target> SOURCES ... LIBS ...)
# One Google Benchmark program; CTest runs it once, briefly, under the label "bench".
function(vornix_add_bench)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE vornix_warnings ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  if(VORNIX_BUILD_TESTS)
    add_test(NAME ${A_NAME} COMMAND ${A_NAME} --benchmark_min_time=0.05)
    set_tests_properties(${A_NAME} PROPERTIES LABELS bench WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
endfunction()
