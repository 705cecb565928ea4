# Every third-party package the project uses is found here, once.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Python runs the code generators, the window tests' display launcher and
# the end-to-end tests. A version manager's shim on the PATH (pyenv's is a
# shell script) costs about half a CPU second at every start, so the
# interpreter it leads to is the one used.
if(NOT Python3_EXECUTABLE)
  find_program(NVK_PYTHON_ON_PATH python3)
  if(NVK_PYTHON_ON_PATH)
    execute_process(COMMAND ${NVK_PYTHON_ON_PATH} -c "import sys; print(sys.executable)"
                    OUTPUT_VARIABLE _python OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
    if(_status EQUAL 0 AND EXISTS "${_python}")
      set(Python3_EXECUTABLE ${_python} CACHE FILEPATH "The Python interpreter")
    endif()
  endif()
endif()
find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(nvk_asio INTERFACE)
target_include_directories(nvk_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(nvk_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
  $<$<CXX_COMPILER_ID:Clang>:ASIO_HAS_CO_AWAIT=1>)
target_link_libraries(nvk_asio INTERFACE Threads::Threads)
add_library(nvk::asio ALIAS nvk_asio)

find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(nlohmann_json 3.11 REQUIRED)
# Header-only; its reader drives the JSON tree builder (platform/coding).
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/reader.h REQUIRED)
add_library(nvk_rapidjson INTERFACE)
target_include_directories(nvk_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})
add_library(nvk::rapidjson ALIAS nvk_rapidjson)
find_package(fmt REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Protobuf REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo cairo)
pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET gtk4)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
# Image headers are read (and PNG decoded row by row) before gdk-pixbuf sees them.
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(LIBWEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(LIBPSL REQUIRED IMPORTED_TARGET libpsl)
pkg_check_modules(LIBACL REQUIRED IMPORTED_TARGET libacl)
pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)

find_package(GTest 1.12 REQUIRED)
include(GoogleTest)
if(NVK_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# libcjose (JOSE: ID-token signatures against a key set). Its pkg-config
# file asks for jansson's, which only the -dev package of jansson installs;
# the library and header are all the identity client needs.
find_path(CJOSE_INCLUDE_DIR cjose/cjose.h REQUIRED)
find_library(CJOSE_LIBRARY cjose REQUIRED)
add_library(nvk_cjose INTERFACE)
target_include_directories(nvk_cjose SYSTEM INTERFACE ${CJOSE_INCLUDE_DIR})
target_link_libraries(nvk_cjose INTERFACE ${CJOSE_LIBRARY} OpenSSL::Crypto)
add_library(nvk::cjose ALIAS nvk_cjose)
