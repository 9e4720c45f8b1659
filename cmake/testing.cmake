# ka_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [RESOURCE_LOCK ...]
#             [TIMEOUT seconds] [ENVIRONMENT ...])
# One GoogleTest program per unit; every test case becomes a CTest test.
# Label "tsan" marks tests of threaded code: the ThreadSanitizer build
# builds and runs only those.
include(GoogleTest)
find_package(GTest REQUIRED)

function(ka_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
  if(KA_SANITIZE STREQUAL "thread" AND NOT "tsan" IN_LIST T_LABELS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ka_test_support ${T_LIBS} GTest::gmock_main)
  ka_target_warnings(${name})
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# ka_add_helper(<name> SOURCES ... [LIBS ...]): a program that tests start
# as a child process (fork+exec), built beside them.
function(ka_add_helper name)
  cmake_parse_arguments(H "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${H_SOURCES})
  target_link_libraries(${name} PRIVATE konfa_assetra_internal ${H_LIBS})
  ka_target_warnings(${name})
endfunction()

# ka_add_c_host(<name> SOURCES ... [LIBS ...]): a program written in C11
# (-pedantic, no extensions) that links the shared library as a host
# application does, for the tests of the flat C interfaces.
function(ka_add_c_host name)
  cmake_parse_arguments(C "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${C_SOURCES})
  set_target_properties(${name} PROPERTIES
    C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_compile_options(${name} PRIVATE -pedantic)
  target_link_libraries(${name} PRIVATE konfa_assetra ${C_LIBS})
  ka_target_warnings(${name})
endfunction()
