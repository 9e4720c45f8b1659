# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
# cpp-httplib is compiled into Debian's library: its definitions and link
# flags come from pkg-config only, so our headers match the library.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
find_package(OpenSSL 3 REQUIRED)
# Inflate and deflate, and the store's CRC-32 on CPUs without carry-less
# multiplication.
find_package(ZLIB REQUIRED)
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
