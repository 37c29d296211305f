# Checks that every place a release shows its version agrees with the
# project's version, which the build takes from the ZVCONF_VERSION_* macros of
# include/zvconf.h.
#   cmake -DVERSION=... -DSOURCE_DIR=... -DMODE=build|debian
#         [-DBUILD_DIR=... -DWORK_DIR=... -DTOOL=... -DEMULATOR=...]
#         -P version_check.cmake
# MODE build installs the build into a fresh prefix and reads the installed
# header, pkg-config file and CMake package version file, runs the built tool's
# --version (through EMULATOR when cross-built), reads the title line of its
# installed man page, and reads the newest release of CHANGELOG.md. MODE
# debian reads the newest entry of debian/changelog and prints "SKIPPED:"
# while there is none.
# SPDX-License-Identifier: MIT
foreach(var VERSION SOURCE_DIR MODE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "version_check.cmake needs -D${var}=...")
  endif()
endforeach()

set(mismatches "")
function(expect what found)
  if(found STREQUAL VERSION)
    message(STATUS "${what}: ${found}")
  else()
    set(mismatches "${mismatches}\n  ${what}: \"${found}\"" PARENT_SCOPE)
  endif()
endfunction()

# The version of a header, from its macros: MAJOR.MINOR.PATCH, and STRING.
function(header_versions header out_parts out_string)
  file(STRINGS ${header} lines REGEX "^#define ZVCONF_VERSION_[A-Z]+ ")
  set(parts "")
  foreach(part MAJOR MINOR PATCH)
    string(REGEX MATCH "#define ZVCONF_VERSION_${part} ([0-9]+)" _ "${lines}")
    list(APPEND parts "${CMAKE_MATCH_1}")
  endforeach()
  list(JOIN parts "." parts)
  string(REGEX MATCH "#define ZVCONF_VERSION_STRING \"([^\"]*)\"" _ "${lines}")
  set(${out_parts} "${parts}" PARENT_SCOPE)
  set(${out_string} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "debian")
  set(changelog ${SOURCE_DIR}/debian/changelog)
  if(NOT EXISTS ${changelog})
    message("SKIPPED: there is no debian/changelog to compare")
    return()
  endif()
  # "zvconf (EPOCH:UPSTREAM-REVISION) suite; urgency=...": the upstream part
  # is the release's version.
  file(STRINGS ${changelog} first LIMIT_COUNT 1)
  if(NOT first MATCHES "^[^ ]+ \\(([0-9]+:)?([^)]+)\\)")
    message(FATAL_ERROR "debian/changelog: no version in \"${first}\"")
  endif()
  string(REGEX REPLACE "-[^-]*$" "" upstream "${CMAKE_MATCH_2}")
  expect("debian/changelog" "${upstream}")
elseif(MODE STREQUAL "build")
  foreach(var BUILD_DIR WORK_DIR)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "MODE build needs -D${var}=...")
    endif()
  endforeach()

  header_versions(${SOURCE_DIR}/include/zvconf.h parts string)
  expect("include/zvconf.h ZVCONF_VERSION_MAJOR/MINOR/PATCH" "${parts}")
  expect("include/zvconf.h ZVCONF_VERSION_STRING" "${string}")

  # Keep a Changelog: the first "## X.Y.Z - date" heading is the newest
  # release ("## [Unreleased]" above it is allowed).
  file(STRINGS ${SOURCE_DIR}/CHANGELOG.md headings REGEX "^## \\[?[0-9]")
  list(GET headings 0 newest)
  string(REGEX MATCH "^## \\[?([^] ]+)" _ "${newest}")
  expect("CHANGELOG.md newest release" "${CMAKE_MATCH_1}")

  set(prefix ${WORK_DIR}/prefix)
  file(REMOVE_RECURSE ${WORK_DIR})
  # The default component: an absolute unit directory of the example's
  # would not move with --prefix.
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR}
                          --prefix ${prefix} --component Unspecified
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "install into ${prefix} failed:\n${out}")
  endif()

  file(GLOB_RECURSE installed_header ${prefix}/zvconf.h)
  header_versions("${installed_header}" parts string)
  expect("installed zvconf.h ZVCONF_VERSION_MAJOR/MINOR/PATCH" "${parts}")
  expect("installed zvconf.h ZVCONF_VERSION_STRING" "${string}")

  file(GLOB_RECURSE pc_file ${prefix}/zvconf.pc)
  file(STRINGS "${pc_file}" pc_version REGEX "^Version:")
  string(REGEX REPLACE "^Version: *" "" pc_version "${pc_version}")
  expect("installed zvconf.pc" "${pc_version}")

  # The version file answers find_package(zvconf X.Y.Z EXACT).
  file(GLOB_RECURSE version_file ${prefix}/zvconfConfigVersion.cmake)
  set(PACKAGE_FIND_VERSION ${VERSION})
  string(REPLACE "." ";" find_parts ${VERSION})
  list(GET find_parts 0 PACKAGE_FIND_VERSION_MAJOR)
  list(GET find_parts 1 PACKAGE_FIND_VERSION_MINOR)
  list(GET find_parts 2 PACKAGE_FIND_VERSION_PATCH)
  set(PACKAGE_VERSION "")
  include("${version_file}")
  expect("installed zvconfConfigVersion.cmake" "${PACKAGE_VERSION}")
  if(NOT PACKAGE_VERSION_EXACT)
    string(APPEND mismatches
           "\n  zvconfConfigVersion.cmake: not an exact match for ${VERSION}")
  endif()

  if(TOOL)
    separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
    execute_process(COMMAND ${emulator} ${TOOL} --version
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "^zvconf ")
      message(FATAL_ERROR "zvconf --version failed (${rc}): ${out}")
    endif()
    string(REGEX REPLACE "^zvconf " "" tool_version "${out}")
    expect("zvconf --version" "${tool_version}")

    # .TH ZVCONF 1 "date" "zvconf X.Y.Z" "User Commands"
    # The man page's own place; an install with the tests holds a second
    # copy for run-ptest.
    file(GLOB_RECURSE man_page ${prefix}/zvconf.1)
    list(FILTER man_page INCLUDE REGEX "/man1/zvconf\\.1$")
    if(man_page)
      list(GET man_page 0 man_page)
    endif()
    if(NOT man_page)
      string(APPEND mismatches "\n  installed zvconf.1: not installed")
    else()
      file(STRINGS "${man_page}" title REGEX "^\\.TH ")
      if(title MATCHES "^\\.TH +[^ ]+ +[^ ]+ +\"[^\"]*\" +\"zvconf ([^\"]*)\"")
        expect("installed zvconf.1 (.TH line)" "${CMAKE_MATCH_1}")
      else()
        string(APPEND mismatches
               "\n  installed zvconf.1: no version in \"${title}\"")
      endif()
    endif()
  endif()
else()
  message(FATAL_ERROR "MODE must be build or debian, not ${MODE}")
endif()

if(mismatches)
  message(FATAL_ERROR "versions that are not ${VERSION}:${mismatches}")
endif()
