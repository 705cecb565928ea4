# Every third-party package the project uses is found here, once.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(nvk_asio INTERFACE)
target_include_directories(nvk_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(nvk_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
  $<$<CXX_COMPILER_ID:Clang>:ASIO_HAS_CO_AWAIT=1>)
target_link_libraries(nvk_asio INTERFACE Threads::Threads)
add_library(nvk::asio ALIAS nvk_asio)

find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Protobuf REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo cairo)
pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET gtk4)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)

find_package(GTest 1.12 REQUIRED)
include(GoogleTest)
if(NVK_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
