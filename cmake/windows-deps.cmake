# The libraries of the Windows cross build, made from the sources scripts/deps-windows.sh
# fetched and checked (TAVRINO_WINDOWS_DEPS, its output folder), under the same target
# names the Linux build finds installed.
set(TAVRINO_WINDOWS_DEPS "${CMAKE_SOURCE_DIR}/build-deps-windows" CACHE PATH
    "Folder scripts/deps-windows.sh filled")
set(_deps ${TAVRINO_WINDOWS_DEPS})
if(NOT EXISTS ${_deps}/src/sqlite/sqlite3.c OR NOT EXISTS ${_deps}/include/boost)
  message(FATAL_ERROR "Windows libraries missing in ${_deps}: run scripts/deps-windows.sh first")
endif()
enable_language(C)

# Header-only libraries, from Debian's headers (each linked in as a folder of its own).
add_library(tavrino_win_headers INTERFACE)
target_include_directories(tavrino_win_headers SYSTEM INTERFACE ${_deps}/include)
add_library(nlohmann_json::nlohmann_json ALIAS tavrino_win_headers)
add_library(Boost::headers ALIAS tavrino_win_headers)
add_library(CURL::libcurl ALIAS tavrino_win_headers)
set(Boost_FOUND TRUE)

# SQLite with the same features Debian builds it with that the program relies on (FTS5).
add_library(tavrino_sqlite STATIC ${_deps}/src/sqlite/sqlite3.c)
target_include_directories(tavrino_sqlite SYSTEM PUBLIC ${_deps}/src/sqlite)
target_compile_definitions(tavrino_sqlite PRIVATE
  SQLITE_THREADSAFE=1 SQLITE_ENABLE_FTS5 SQLITE_ENABLE_FTS4 SQLITE_ENABLE_FTS3_PARENTHESIS
  SQLITE_ENABLE_RTREE SQLITE_ENABLE_COLUMN_METADATA SQLITE_ENABLE_MATH_FUNCTIONS
  SQLITE_DEFAULT_FOREIGN_KEYS=0 SQLITE_OMIT_LOAD_EXTENSION SQLITE_WIN64_NO_WIN32_MSG=1)
target_compile_options(tavrino_sqlite PRIVATE -O2 -w)
add_library(SQLite::SQLite3 ALIAS tavrino_sqlite)

add_library(tavrino_simdjson STATIC ${_deps}/src/simdjson/simdjson.cpp)
target_include_directories(tavrino_simdjson SYSTEM PUBLIC ${_deps}/src/simdjson)
target_compile_options(tavrino_simdjson PRIVATE -O2 -w)
add_library(simdjson::simdjson ALIAS tavrino_simdjson)

# libsodium's portable C code only (no assembly, no compiler-specific SIMD files): the
# program needs Ed25519 verification and BLAKE2b, checked once per update.
file(GLOB_RECURSE _sodium_sources ${_deps}/src/sodium/*.c)
add_library(tavrino_sodium STATIC ${_sodium_sources})
target_include_directories(tavrino_sodium SYSTEM PUBLIC ${_deps}/src/sodium/include)
target_include_directories(tavrino_sodium PRIVATE ${_deps}/src/sodium/include/sodium)
target_compile_definitions(tavrino_sodium PUBLIC SODIUM_STATIC)
target_compile_definitions(tavrino_sodium PRIVATE NATIVE_LITTLE_ENDIAN=1 HAVE_STDINT_H=1
                           _CRT_SECURE_NO_WARNINGS)
target_compile_options(tavrino_sodium PRIVATE -O2 -w)
add_library(PkgConfig::TAVRINO_SODIUM ALIAS tavrino_sodium)

# GoogleTest from Debian's sources, built with the cross compiler.
if(TAVRINO_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
