# The configuration service's RSA public key and the 9-letter word mixed
# into the pull sign. Both are build settings compiled into the library
# through generated/konfa_service_settings.h, never source constants.
#
# Without a key file, a development key pair is generated once into
# <build>/dev/ (the private half is for the local service and the tests;
# the library never holds a private key). Production builds pass the
# service's real key and word.
set(KA_SERVICE_PUBLIC_KEY_FILE "" CACHE FILEPATH
    "PEM (SubjectPublicKeyInfo) of the configuration service's RSA-1024 public key; empty: a development key")
set(KA_PULL_SIGN_WORD "localsign" CACHE STRING
    "The 9 lower-case letters mixed into the pull sign (development default: localsign)")

find_program(KA_OPENSSL_TOOL openssl REQUIRED)
set(KA_DEV_DIR "${CMAKE_BINARY_DIR}/dev")

if(NOT KA_PULL_SIGN_WORD MATCHES "^[a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z]$")
  message(FATAL_ERROR "KA_PULL_SIGN_WORD must be exactly 9 lower-case ASCII letters")
endif()

if(KA_SERVICE_PUBLIC_KEY_FILE STREQUAL "")
  set(KA_DEV_SERVICE_PRIVATE_KEY "${KA_DEV_DIR}/service_key.pem")
  set(KA_DEV_SERVICE_PUBLIC_KEY "${KA_DEV_DIR}/service_key.pub.pem")
  if(NOT EXISTS "${KA_DEV_SERVICE_PRIVATE_KEY}" OR NOT EXISTS "${KA_DEV_SERVICE_PUBLIC_KEY}")
    file(MAKE_DIRECTORY "${KA_DEV_DIR}")
    execute_process(
      COMMAND "${KA_OPENSSL_TOOL}" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024
              -out "${KA_DEV_SERVICE_PRIVATE_KEY}"
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "generating the development service key failed: ${err}")
    endif()
    file(CHMOD "${KA_DEV_SERVICE_PRIVATE_KEY}" PERMISSIONS OWNER_READ OWNER_WRITE)
    execute_process(
      COMMAND "${KA_OPENSSL_TOOL}" pkey -in "${KA_DEV_SERVICE_PRIVATE_KEY}" -pubout
              -out "${KA_DEV_SERVICE_PUBLIC_KEY}"
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "extracting the development public key failed: ${err}")
    endif()
    message(STATUS "Generated a development service key pair in ${KA_DEV_DIR}")
  endif()
  set(ka_public_key_file "${KA_DEV_SERVICE_PUBLIC_KEY}")
else()
  set(ka_public_key_file "${KA_SERVICE_PUBLIC_KEY_FILE}")
  unset(KA_DEV_SERVICE_PRIVATE_KEY)
endif()

# The key must be an RSA public key with a 1024-bit modulus, so that the
# wrapped request key is exactly 128 bytes.
execute_process(
  COMMAND "${KA_OPENSSL_TOOL}" pkey -pubin -in "${ka_public_key_file}" -noout -text
  RESULT_VARIABLE rc OUTPUT_VARIABLE key_text ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "KA_SERVICE_PUBLIC_KEY_FILE is not a readable PEM public key: ${ka_public_key_file}\n${err}")
endif()
if(NOT key_text MATCHES "Public-Key: \\(1024 bit\\)" OR NOT key_text MATCHES "Modulus:")
  message(FATAL_ERROR "The service key must be an RSA public key with a 1024-bit modulus: ${ka_public_key_file}")
endif()
# Compile in openssl's own rewrite of the key (SubjectPublicKeyInfo PEM),
# never the file as given: nothing around the PEM block reaches the library.
execute_process(
  COMMAND "${KA_OPENSSL_TOOL}" pkey -pubin -in "${ka_public_key_file}" -pubout
  RESULT_VARIABLE rc OUTPUT_VARIABLE KA_SERVICE_PUBLIC_KEY_PEM ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Rewriting the service key failed: ${ka_public_key_file}\n${err}")
endif()
string(STRIP "${KA_SERVICE_PUBLIC_KEY_PEM}" KA_SERVICE_PUBLIC_KEY_PEM)
string(APPEND KA_SERVICE_PUBLIC_KEY_PEM "\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ka_public_key_file}")
if(NOT KA_SERVICE_PUBLIC_KEY_FILE STREQUAL "" AND KA_PULL_SIGN_WORD STREQUAL "localsign")
  message(WARNING "KA_SERVICE_PUBLIC_KEY_FILE is set but KA_PULL_SIGN_WORD is the development default")
endif()

configure_file("${CMAKE_CURRENT_LIST_DIR}/konfa_service_settings.h.in"
               "${CMAKE_BINARY_DIR}/generated/konfa_service_settings.h" @ONLY)
