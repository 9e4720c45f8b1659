# ka_add_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark program.
find_package(benchmark REQUIRED)

function(ka_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE konfa_assetra_internal ${B_LIBS}
                        benchmark::benchmark_main)
  ka_target_warnings(${name})
endfunction()
