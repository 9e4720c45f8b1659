# The public headers, the ones a host includes: every header of ours that
# declares something with an export macro (KA_EXPORT, or a flat C
# interface's <NAME>_C_EXPORT), plus the few listed below that export
# nothing but are included by public ones. Every other header is internal.
# A header that gains an export is public with no other step; the install
# test fails when a public header includes an internal one. Usable from
# scripts too (the install step runs it).

# Included by public headers, nothing exported of their own.
set(KA_PUBLIC_HEADERS_WITHOUT_EXPORTS
  konfa/core/json_property.h        # members of the public value types
  konfa/core/kv_storage_protocol.h  # the injected key-value store
  assetra/core/load_manager/assetra_load_callbacks.h  # the instance's load callbacks
  assetra/core/local/assetra_local_res_status.h       # the instance's status answer
  assetra/core/util/assetra_shared_slot.h             # members of the instance and the record
)

# ka_public_headers(<out-var> <source-dir>): the public headers, as paths
# relative to <source-dir>, sorted.
function(ka_public_headers out source_dir)
  file(GLOB_RECURSE headers RELATIVE "${source_dir}"
       "${source_dir}/platform/*.h" "${source_dir}/tessel/*.h"
       "${source_dir}/konfa/*.h" "${source_dir}/assetra/*.h")
  set(public ${KA_PUBLIC_HEADERS_WITHOUT_EXPORTS})
  foreach(header IN LISTS headers)
    # A use or definition of the macro outside a comment line.
    file(STRINGS "${source_dir}/${header}" exports REGEX "^[^/*]*(KA|[A-Z]+_C)_EXPORT")
    if(exports)
      list(APPEND public "${header}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES public)
  list(SORT public)
  set(${out} ${public} PARENT_SCOPE)
endfunction()
