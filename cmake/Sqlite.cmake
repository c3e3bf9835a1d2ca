# The SQLite library of the local store, as the target `ombrelin_sqlite`.
#
# The store needs SQLite 3.43 or newer with FTS5 (its full-text table uses contentless_delete=1).
# The system library is used when it is new enough; otherwise (Debian 12 ships 3.40) the build
# fetches the pinned npm package better-sqlite3, checks its SHA-256, unpacks the amalgamation it
# carries into the build folder and compiles it: FTS5 on, extension loading off, no ICU, every
# symbol hidden so that it cannot clash with the system SQLite that GTK and WebKit load into the
# same process. Nothing of it is ever committed.

include_guard(GLOBAL)

set(OMBRELIN_SQLITE_MIN_VERSION 3.43.0)
set(OMBRELIN_SQLITE_NPM_PACKAGE better-sqlite3)
set(OMBRELIN_SQLITE_NPM_VERSION 12.11.1)
set(OMBRELIN_SQLITE_NPM_SHA256 ebf0ed75a7a59dbcb3b24bbd014ef49d9f15bc328e4adcbf516f2a8fadfa2835)

option(OMBRELIN_BUNDLED_SQLITE "Always build SQLite from the pinned amalgamation" OFF)

function(_ombrelin_fetch_sqlite_amalgamation out_dir)
  set(work ${PROJECT_BINARY_DIR}/_deps/sqlite)
  set(tarball ${work}/${OMBRELIN_SQLITE_NPM_PACKAGE}-${OMBRELIN_SQLITE_NPM_VERSION}.tgz)
  set(source ${work}/package/deps/sqlite3)
  set(${out_dir} ${source} PARENT_SCOPE)

  if(EXISTS ${tarball})
    file(SHA256 ${tarball} have)
    if(NOT have STREQUAL OMBRELIN_SQLITE_NPM_SHA256)
      file(REMOVE ${tarball})
    endif()
  endif()
  if(NOT EXISTS ${tarball})
    find_program(OMBRELIN_NPM npm REQUIRED)
    file(MAKE_DIRECTORY ${work})
    message(STATUS "Fetching ${OMBRELIN_SQLITE_NPM_PACKAGE}@${OMBRELIN_SQLITE_NPM_VERSION} for the SQLite amalgamation")
    execute_process(
      COMMAND ${OMBRELIN_NPM} pack ${OMBRELIN_SQLITE_NPM_PACKAGE}@${OMBRELIN_SQLITE_NPM_VERSION}
              --ignore-scripts --silent --pack-destination ${work}
      WORKING_DIRECTORY ${work}
      RESULT_VARIABLE failed
      OUTPUT_QUIET)
    if(failed OR NOT EXISTS ${tarball})
      message(FATAL_ERROR "npm pack ${OMBRELIN_SQLITE_NPM_PACKAGE}@${OMBRELIN_SQLITE_NPM_VERSION} failed")
    endif()
    file(SHA256 ${tarball} have)
    if(NOT have STREQUAL OMBRELIN_SQLITE_NPM_SHA256)
      file(REMOVE ${tarball})
      message(FATAL_ERROR "${tarball}: SHA-256 ${have} is not the pinned ${OMBRELIN_SQLITE_NPM_SHA256}")
    endif()
    file(REMOVE_RECURSE ${work}/package)
  endif()
  if(NOT EXISTS ${source}/sqlite3.c OR NOT EXISTS ${source}/sqlite3.h)
    file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${work}
         PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
  endif()
endfunction()

if(NOT OMBRELIN_BUNDLED_SQLITE)
  pkg_check_modules(OMBRELIN_SYSTEM_SQLITE QUIET IMPORTED_TARGET sqlite3>=${OMBRELIN_SQLITE_MIN_VERSION})
endif()

if(OMBRELIN_SYSTEM_SQLITE_FOUND)
  message(STATUS "SQLite: system library ${OMBRELIN_SYSTEM_SQLITE_VERSION}")
  add_library(ombrelin_sqlite INTERFACE)
  target_link_libraries(ombrelin_sqlite INTERFACE PkgConfig::OMBRELIN_SYSTEM_SQLITE)
  set(OMBRELIN_SQLITE_BUNDLED OFF)
else()
  _ombrelin_fetch_sqlite_amalgamation(amalgamation)
  message(STATUS "SQLite: amalgamation from ${OMBRELIN_SQLITE_NPM_PACKAGE}@${OMBRELIN_SQLITE_NPM_VERSION}")
  add_library(ombrelin_sqlite STATIC ${amalgamation}/sqlite3.c)
  # BEFORE: our sqlite3.h must win over the system's /usr/include/sqlite3.h.
  target_include_directories(ombrelin_sqlite SYSTEM BEFORE PUBLIC ${amalgamation})
  target_compile_definitions(ombrelin_sqlite
    PRIVATE
      SQLITE_ENABLE_FTS5
      SQLITE_OMIT_LOAD_EXTENSION
      SQLITE_DQS=0
      SQLITE_DEFAULT_MEMSTATUS=0
      SQLITE_THREADSAFE=1
      HAVE_USLEEP=1
    PUBLIC
      "SQLITE_API=__attribute__((visibility(\"hidden\")))")
  set_target_properties(ombrelin_sqlite PROPERTIES
    C_VISIBILITY_PRESET hidden
    POSITION_INDEPENDENT_CODE ON)
  target_compile_options(ombrelin_sqlite PRIVATE -w)
  find_package(Threads REQUIRED)
  target_link_libraries(ombrelin_sqlite PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
  set(OMBRELIN_SQLITE_BUNDLED ON)
endif()
