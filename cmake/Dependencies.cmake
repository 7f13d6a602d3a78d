# Every outside library comes from Debian's packages (scripts/setup).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport)

pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
# PKCS#11 tokens (A3 certificates).
pkg_check_modules(LIBP11 REQUIRED IMPORTED_TARGET libp11)
# Report engine: cairo (PDF and PNG surfaces), pango, libzint, libjpeg.
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo cairo-pdf cairo-png)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
find_library(ZINT_LIB zint REQUIRED)
find_path(ZINT_INCLUDE_DIR zint.h REQUIRED)
add_library(zint_lib INTERFACE)
target_include_directories(zint_lib INTERFACE ${ZINT_INCLUDE_DIR})
target_link_libraries(zint_lib INTERFACE ${ZINT_LIB})
find_library(FBCLIENT_LIB NAMES fbclient libfbclient.so.2 REQUIRED)
find_path(FBCLIENT_INCLUDE_DIR ibase.h REQUIRED)

# CUPS: the printers installed on the machine (libcups2-dev).
find_library(CUPS_LIB cups REQUIRED)
find_path(CUPS_INCLUDE_DIR cups/cups.h REQUIRED)
add_library(cups_lib INTERFACE)
target_include_directories(cups_lib INTERFACE ${CUPS_INCLUDE_DIR})
target_link_libraries(cups_lib INTERFACE ${CUPS_LIB})

# SOCI 4.0 ships no CMake package on Debian.
find_path(SOCI_INCLUDE_DIR soci/soci.h REQUIRED)
find_library(SOCI_CORE_LIB soci_core REQUIRED)
find_library(SOCI_FIREBIRD_LIB soci_firebird REQUIRED)
add_library(soci_fb INTERFACE)
target_include_directories(soci_fb INTERFACE ${SOCI_INCLUDE_DIR} ${SOCI_INCLUDE_DIR}/soci)
target_link_libraries(soci_fb INTERFACE ${SOCI_FIREBIRD_LIB} ${SOCI_CORE_LIB} ${FBCLIENT_LIB})
target_include_directories(soci_fb INTERFACE ${FBCLIENT_INCLUDE_DIR})

# cpp-httplib is compiled as a library by Debian.
find_library(HTTPLIB_LIB cpp-httplib REQUIRED)
add_library(httplib_ssl INTERFACE)
target_compile_definitions(httplib_ssl INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(httplib_ssl INTERFACE ${HTTPLIB_LIB} OpenSSL::SSL OpenSSL::Crypto)

if(TOVRIN_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
