# The CMakeLists.txt of a host project that sdk_install_test builds
# against an installed SDK (CMAKE_PREFIX_PATH) with find_package alone: the
# example host, and every installed header compiled on its own as C++.
cmake_minimum_required(VERSION 3.25)
project(konfa_assetra_host LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)

find_package(KonfaAssetra 0.3 CONFIG REQUIRED)

add_executable(konfa_host konfa_host.cpp)
target_link_libraries(konfa_host PRIVATE KonfaAssetra::konfa_assetra)
target_compile_options(konfa_host PRIVATE -Wall -Wextra -Werror)

get_target_property(include_dir KonfaAssetra::konfa_assetra INTERFACE_INCLUDE_DIRECTORIES)
file(GLOB_RECURSE headers RELATIVE "${include_dir}" "${include_dir}/*.h")
set(sources)
foreach(header IN LISTS headers)
  string(MAKE_C_IDENTIFIER "${header}" name)
  set(source "${CMAKE_BINARY_DIR}/headers/${name}.cpp")
  file(WRITE "${source}" "#include \"${header}\"\n")
  list(APPEND sources "${source}")
endforeach()
add_library(installed_headers OBJECT ${sources})
target_link_libraries(installed_headers PRIVATE KonfaAssetra::konfa_assetra)
target_compile_options(installed_headers PRIVATE -Wall -Wextra -Werror)
