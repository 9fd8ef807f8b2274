# Installs the build into a fresh folder and checks that the desktop gets the program,
# its menu entry and its icon. Run by CTest with -DBUILD_DIR=... -DPREFIX=...
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

foreach(installed bin/tesmarin share/applications/tesmarin.desktop
                  share/icons/hicolor/32x32/apps/tesmarin.png)
  if(NOT EXISTS "${PREFIX}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

file(READ "${PREFIX}/share/icons/hicolor/32x32/apps/tesmarin.png" header LIMIT 24 HEX)
# The PNG signature, then the header chunk with a width and a height of 32.
if(NOT header MATCHES "^89504e470d0a1a0a0000000d4948445200000020.*00000020$")
  message(FATAL_ERROR "the icon is no 32 x 32 PNG: ${header}")
endif()

file(STRINGS "${PREFIX}/share/applications/tesmarin.desktop" entry ENCODING UTF-8)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Tesmarin" "Exec=tesmarin %f"
             "Icon=tesmarin")
  if(NOT line IN_LIST entry)
    message(FATAL_ERROR "the desktop entry lacks: ${line}")
  endif()
endforeach()
foreach(localized "^Name\\[zh_CN\\]=.+" "^Comment\\[zh_CN\\]=.+" "^Comment=.+")
  set(found ${entry})
  list(FILTER found INCLUDE REGEX "${localized}")
  if(NOT found)
    message(FATAL_ERROR "the desktop entry lacks a line matching ${localized}")
  endif()
endforeach()
