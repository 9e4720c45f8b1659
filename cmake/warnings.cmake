# Warnings for our own targets only; third-party headers come in as
# system includes and stay quiet.
function(ka_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12's flow analysis gives false "maybe uninitialized" reports in
  # standard headers once sanitizers instrument the code.
  if(NOT KA_SANITIZE STREQUAL "")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(KA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
