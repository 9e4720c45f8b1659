# Base addresses of the configuration service (one per host environment)
# and the CA bundle the default network trusts, compiled into the library
# through generated/konfa_network_settings.h.
#
# Development defaults point at the local configuration service
# (tools/config_service) on 127.0.0.1: port 28443 production, 28444 test,
# 28445 pre-release, with the test CA that scripts/dev-tls.sh generates into
# <build>/dev/. A production build passes the real addresses and an empty
# KA_CA_BUNDLE, so the system trust store (OpenSSL's default paths) is used.
set(KA_BASE_URL_PRODUCTION "https://127.0.0.1:28443" CACHE STRING
    "Base address of the production configuration service: https://host[:port]")
set(KA_BASE_URL_TEST "https://127.0.0.1:28444" CACHE STRING
    "Base address of the test configuration service: https://host[:port]")
set(KA_BASE_URL_PRE_RELEASE "https://127.0.0.1:28445" CACHE STRING
    "Base address of the pre-release configuration service: https://host[:port]")

set(KA_DEV_DIR "${CMAKE_BINARY_DIR}/dev")
set(KA_CA_BUNDLE "${KA_DEV_DIR}/test_ca.pem" CACHE STRING
    "CA bundle (PEM) the default network trusts; empty: the system trust store")

foreach(var KA_BASE_URL_PRODUCTION KA_BASE_URL_TEST KA_BASE_URL_PRE_RELEASE)
  set(url "${${var}}")
  if(NOT url MATCHES "^https://([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])(:([0-9]+))?$")
    message(FATAL_ERROR "${var} must be https://host[:port] with no path, not '${url}'")
  endif()
  if(CMAKE_MATCH_2 AND (CMAKE_MATCH_3 LESS 1 OR CMAKE_MATCH_3 GREATER 65535))
    message(FATAL_ERROR "${var} names a port outside 1-65535: '${url}'")
  endif()
endforeach()
if(KA_CA_BUNDLE MATCHES "[\r\n]")
  message(FATAL_ERROR "KA_CA_BUNDLE must be a single path")
endif()

# The local service's certificates: generated once per build folder (and
# again when they near expiry), never committed.
find_program(KA_BASH bash REQUIRED)
execute_process(
  COMMAND "${KA_BASH}" "${CMAKE_SOURCE_DIR}/scripts/dev-tls.sh" "${KA_DEV_DIR}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "generating the development TLS material failed:\n${out}${err}")
endif()
if(out)
  string(STRIP "${out}" out)
  message(STATUS "${out}")
endif()

configure_file("${CMAKE_CURRENT_LIST_DIR}/konfa_network_settings.h.in"
               "${CMAKE_BINARY_DIR}/generated/konfa_network_settings.h" @ONLY)
