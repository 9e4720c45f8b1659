# Sanitizer builds apply to every target: a sanitizer needs the whole
# program instrumented (tests, helpers and the library alike).
if(KA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(KA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KA_SANITIZE must be empty, 'address' or 'thread', not '${KA_SANITIZE}'")
endif()
