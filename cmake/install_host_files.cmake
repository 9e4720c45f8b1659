# Runs inside `cmake --install` (install.cmake sets the KA_* variables):
# copies the public headers and writes konfa_assetra.pc for the prefix of
# this install.
include("${KA_SOURCE_DIR}/cmake/public_headers.cmake")

# An install directory: as an absolute path (out) and as the .pc file
# names it (pc_out, relative to ${prefix} when it lies under the prefix).
function(ka_install_path out pc_out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
    set(${pc_out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
    set(${pc_out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

ka_install_path(include_dir KA_PC_INCLUDEDIR "${KA_INSTALL_INCLUDEDIR}")
ka_install_path(lib_dir KA_PC_LIBDIR "${KA_INSTALL_LIBDIR}")

ka_public_headers(headers "${KA_SOURCE_DIR}")
foreach(header IN LISTS headers)
  get_filename_component(dir "${header}" DIRECTORY)
  file(INSTALL DESTINATION "${include_dir}/${dir}" TYPE FILE
       FILES "${KA_SOURCE_DIR}/${header}")
endforeach()

set(KA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
configure_file("${KA_SOURCE_DIR}/cmake/konfa_assetra.pc.in"
               "${KA_STAGE_DIR}/konfa_assetra.pc" @ONLY)
file(INSTALL DESTINATION "${lib_dir}/pkgconfig" TYPE FILE
     FILES "${KA_STAGE_DIR}/konfa_assetra.pc")
