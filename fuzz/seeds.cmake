# Each fuzz target's body over its seeds, in the test build: a small driver
# (seeds_main.cpp) stands in for libFuzzer and asks that every seed passes the
# target's first check and that one reaches the end of the body, so that a
# target which starts too little, or has no seeds, fails here.
include("${CMAKE_SOURCE_DIR}/fuzz/targets.cmake")
function(clock_add_fuzz_seeds name libraries)
  add_executable(seeds_${name} "${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp" "${CMAKE_SOURCE_DIR}/fuzz/seeds_main.cpp")
  target_link_libraries(seeds_${name} PRIVATE ${libraries})
  target_include_directories(seeds_${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  add_test(NAME fuzz_seeds.${name}
           COMMAND seeds_${name} "${CMAKE_SOURCE_DIR}/fuzz/corpus/${name}"
                   "${CMAKE_SOURCE_DIR}/fuzz/corpus/${name}.testdata" "${CMAKE_SOURCE_DIR}/tests/data")
endfunction()
clock_each_fuzz_target(clock_add_fuzz_seeds)
