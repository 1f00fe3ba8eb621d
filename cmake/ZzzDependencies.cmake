# Every outside library the system uses, found once. Only platform/ links the
# libraries that stand in for products; the layers above see them through
# platform/'s own headers.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(pugixml REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(JPEG REQUIRED)
find_package(Iconv)
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo cairo cairo-pdf)
pkg_check_modules(FREEXL REQUIRED IMPORTED_TARGET freexl)
find_package(Qt6 COMPONENTS Widgets)
if(ZZZ_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  # Debian builds the test servers' library with TLS, zlib and brotli; its
  # flags have to match the header's, so they come from pkg-config.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(ZZZ_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  # Only benchmarks measure libxml2 and libxslt beside our own XML and
  # original strings; the system itself links neither.
  find_package(LibXml2 REQUIRED)
  pkg_check_modules(LIBXSLT IMPORTED_TARGET libxslt libexslt)
endif()
