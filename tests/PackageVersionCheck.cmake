# The version is set once, in cmake/TesmarinConfig.cmake; the Debian changelog's newest
# entry and the newest release of the AppStream metainfo are written by hand and must
# name the same one, or a package or a software centre would show another version than
# `tesmarin-cli --version`. Run by CTest and by `make deb` with -DROOT=<source tree>.
cmake_minimum_required(VERSION 3.25)
include("${ROOT}/cmake/TesmarinConfig.cmake")

# "tesmarin (VERSION) unstable; urgency=medium", the package being native.
file(STRINGS "${ROOT}/debian/changelog" top LIMIT_COUNT 1)
if(NOT top MATCHES "^tesmarin \\(([^)]+)\\) ")
  message(FATAL_ERROR "debian/changelog starts with no entry of tesmarin: ${top}")
endif()
set(changelog_version "${CMAKE_MATCH_1}")

# The releases are listed newest first.
file(READ "${ROOT}/desktop/org.example.tesmarin.metainfo.xml.in" metainfo)
if(NOT metainfo MATCHES "<release version=\"([^\"]+)\" date=\"[0-9-]+\"")
  message(FATAL_ERROR "the metainfo lists no release with a version and a date")
endif()
set(metainfo_version "${CMAKE_MATCH_1}")

if(NOT changelog_version STREQUAL TESMARIN_VERSION OR NOT metainfo_version STREQUAL TESMARIN_VERSION)
  message(FATAL_ERROR "the versions disagree: ${TESMARIN_VERSION} in cmake/TesmarinConfig.cmake, "
                      "${changelog_version} in debian/changelog, ${metainfo_version} in the "
                      "metainfo's newest release")
endif()
message(STATUS "version ${TESMARIN_VERSION} everywhere")
