# Installs the build into a fresh folder and checks what a user or a packager gets: the
# command line with its manual page, its bash completion, the recovery pieces' format and
# the rebuilder written from it and, with WINDOW on, the program, its manual page, its menu
# entry, its AppStream listing, its icons, the file type that lets a file manager open a
# set with it, and the file managers' menu entries that split any file.
# Run by CTest with -DBUILD_DIR=... -DPREFIX=... -DWINDOW=ON|OFF
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(app_id org.example.tesmarin)
set(icon_sizes 16 24 32 48 64 128 256)
set(rebuilder share/doc/tesmarin-cli/examples/rebuild-set.py)
set(installed_files bin/tesmarin-cli share/man/man1/tesmarin-cli.1
    share/bash-completion/completions/tesmarin-cli
    share/locale/en/LC_MESSAGES/tesmarin-cli.mo share/locale/zh/LC_MESSAGES/tesmarin-cli.mo
    share/doc/tesmarin-cli/FORMAT.md ${rebuilder})
set(manual_pages tesmarin-cli)
if(WINDOW)
  list(APPEND installed_files bin/tesmarin share/man/man1/tesmarin.1
       share/applications/${app_id}.desktop share/metainfo/${app_id}.metainfo.xml
       share/mime/packages/tesmarin.xml share/icons/hicolor/scalable/apps/tesmarin.svg
       share/kio/servicemenus/${app_id}-split.desktop share/nemo/actions/${app_id}-split.nemo_action
       share/locale/en/LC_MESSAGES/tesmarin.mo share/locale/zh/LC_MESSAGES/tesmarin.mo)
  foreach(size ${icon_sizes})
    list(APPEND installed_files share/icons/hicolor/${size}x${size}/apps/tesmarin.png)
  endforeach()
  list(APPEND manual_pages tesmarin)
endif()
foreach(installed ${installed_files})
  if(NOT EXISTS "${PREFIX}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
# The rebuilder runs as it is, on a machine that has Python 3.
execute_process(COMMAND test -x "${PREFIX}/${rebuilder}" RESULT_VARIABLE status)
file(STRINGS "${PREFIX}/${rebuilder}" shebang LIMIT_COUNT 1)
if(NOT status EQUAL 0 OR NOT shebang MATCHES "^#!.*python3$")
  message(FATAL_ERROR "the rebuilder is no script that runs: ${shebang}")
endif()

# Runs a checker and fails on its exit status or on anything it prints but the lines
# matching `tolerated` (a regex, may be empty). The output is not cut into a list, since
# its lines may hold semicolons.
function(run_checker what tolerated)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(tolerated)
    string(REGEX REPLACE "[^\n]*${tolerated}[^\n]*\n?" "" out "${out}")
  endif()
  string(STRIP "${out}" out)
  if(NOT status EQUAL 0 OR out)
    message(FATAL_ERROR "${what} (exit status ${status}):\n${out}")
  endif()
endfunction()

# The manual pages: section 1 as their folder says, and no troff warnings. apropos and
# whatis read the NAME line through lexgrog.
find_program(GROFF groff)
find_program(LEXGROG lexgrog)
foreach(page ${manual_pages})
  set(manual "${PREFIX}/share/man/man1/${page}.1")
  string(TOUPPER "${page}" title_name)
  file(STRINGS "${manual}" title REGEX "^\\.TH ")
  if(NOT title MATCHES "^\\.TH ${title_name} 1 ")
    message(FATAL_ERROR "the manual page is not ${page}(1): ${title}")
  endif()
  if(GROFF)
    run_checker("groff warns about the manual page ${page}(1)" ""
                "${GROFF}" -man -Tutf8 -ww -z "${manual}")
  endif()
  if(LEXGROG)
    execute_process(COMMAND "${LEXGROG}" "${manual}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE whatis)
    if(NOT status EQUAL 0 OR NOT whatis MATCHES "\"${page} - [^\"]+\"")
      message(FATAL_ERROR "lexgrog finds no NAME line in ${page}(1): ${whatis}")
    endif()
  endif()
endforeach()

# bash-completion finds the completion by the command's name in the prefix's data folder,
# the first time the command is completed (the words it offers are CompletionTest.sh's).
# extdebug makes `declare -F` tell the file that the function came from.
set(bash_completion /usr/share/bash-completion/bash_completion)
set(completion "${PREFIX}/share/bash-completion/completions/tesmarin-cli")
if(EXISTS "${bash_completion}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "XDG_DATA_DIRS=${PREFIX}/share" bash -c
            "source '${bash_completion}' && __load_completion tesmarin-cli && complete -p tesmarin-cli && shopt -s extdebug && declare -F _tesmarin_cli"
    RESULT_VARIABLE status OUTPUT_VARIABLE registered ERROR_VARIABLE registered)
  if(NOT status EQUAL 0 OR NOT registered MATCHES "complete -F _tesmarin_cli tesmarin-cli"
     OR NOT registered MATCHES "_tesmarin_cli [0-9]+ ${completion}")
    message(FATAL_ERROR "bash-completion does not load ${completion}: ${registered}")
  endif()
endif()

if(NOT WINDOW)
  return()
endif()

# Each icon is a PNG as large as its folder says: the signature, then the header chunk
# with the width and the height.
foreach(size ${icon_sizes})
  file(READ "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/tesmarin.png" header LIMIT 24 HEX)
  # The side as 4 bytes, big-endian, in hex: 16 is 00000010.
  math(EXPR side "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "0000000" side "${side}")
  string(REGEX MATCH "........$" side "${side}")
  if(NOT header MATCHES "^89504e470d0a1a0a0000000d49484452${side}${side}$")
    message(FATAL_ERROR "the icon of ${size}x${size} is no PNG of that size: ${header}")
  endif()
endforeach()
file(READ "${PREFIX}/share/icons/hicolor/scalable/apps/tesmarin.svg" svg)
if(NOT svg MATCHES "<svg [^>]*viewBox=")
  message(FATAL_ERROR "the scalable icon is no SVG with a viewBox")
endif()

set(piece_header_type application/x-tesmarin-piece-header)

set(desktop_entry "${PREFIX}/share/applications/${app_id}.desktop")
file(STRINGS "${desktop_entry}" entry ENCODING UTF-8)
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
# Piece 0 opens with Tesmarin, and nothing else does: a desktop takes an application of a
# type for the type's default, and application/octet-stream is every file of a type it
# does not know. (file(STRINGS) would cut the line at its semicolons, so it is read whole.)
file(READ "${desktop_entry}" entry_text)
string(REGEX MATCH "\nMimeType=([^\n]*)" mime_line "${entry_text}")
if(NOT CMAKE_MATCH_1 STREQUAL "${piece_header_type};")
  message(FATAL_ERROR "the desktop entry opens more than piece 0: MimeType=${CMAKE_MATCH_1}")
endif()

# Splitting any file is offered in the file managers' own menus: Dolphin's service menu
# for every file, Nemo's action for one file that is no folder, each in both languages.
# A line is matched whole, or as a list that ends in ";".
function(expect_lines file)
  file(READ "${file}" text)
  foreach(line ${ARGN})
    string(FIND "${text}" "\n${line}\n" whole)
    string(FIND "${text}" "\n${line};\n" listed)
    if(whole LESS 0 AND listed LESS 0)
      message(FATAL_ERROR "${file} lacks the line: ${line}")
    endif()
  endforeach()
endfunction()
expect_lines("${PREFIX}/share/kio/servicemenus/${app_id}-split.desktop"
             "[Desktop Entry]" "Type=Service" "MimeType=all/allfiles" "Actions=split"
             "[Desktop Action split]" "Name=Split with Tesmarin" "Name[zh_CN]=用 Tesmarin 分割"
             "Icon=tesmarin" "Exec=tesmarin %f")
expect_lines("${PREFIX}/share/nemo/actions/${app_id}-split.nemo_action"
             "[Nemo Action]" "Name=Split with Tesmarin" "Name[zh_CN]=用 Tesmarin 分割"
             "Exec=tesmarin %F" "Icon-Name=tesmarin" "Selection=s" "Extensions=nodirs"
             "Quote=double")

# desktop-file-validate only gives hints beyond errors and warnings; hints are taste.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(NOT DESKTOP_FILE_VALIDATE)
  message(FATAL_ERROR "desktop-file-validate is missing (Debian: desktop-file-utils)")
endif()
run_checker("desktop-file-validate rejects the desktop entry" ": hint: "
            "${DESKTOP_FILE_VALIDATE}" "${desktop_entry}")

# The listing in software centres: the metainfo with every note of the validator's
# pedantic level, and the tree, where the desktop entry it names must be. The screenshots'
# addresses are checked for their form only (--no-net): a release is published after
# it is built.
find_program(APPSTREAMCLI appstreamcli)
if(NOT APPSTREAMCLI)
  message(FATAL_ERROR "appstreamcli is missing (Debian: appstream)")
endif()
run_checker("appstreamcli rejects the metainfo" "Validation was successful"
            "${APPSTREAMCLI}" validate --pedantic --no-net
            "${PREFIX}/share/metainfo/${app_id}.metainfo.xml")
run_checker("appstreamcli rejects the installed tree" "Validation was successful"
            "${APPSTREAMCLI}" validate-tree --pedantic --no-net "${PREFIX}")
# Every text of the window is in Chinese, and the listing tells of the recovery pieces and
# the repair, in both languages.
file(READ "${PREFIX}/share/metainfo/${app_id}.metainfo.xml" metainfo)
foreach(said "<lang percentage=\"100\">zh_CN</lang>" "<li>Optional recovery pieces" "<li>A repair"
             "<li xml:lang=\"zh_CN\">可以另写恢复文件" "<li xml:lang=\"zh_CN\">修复")
  string(FIND "${metainfo}" "${said}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the metainfo lacks: ${said}")
  endif()
endforeach()

# The mime package, compiled as a packager's update-mime-database would, in a copy so that
# the install stays as installed. It complains on standard error but exits 0 even about a
# broken package, hence run_checker; naming the copy in XDG_DATA_DIRS keeps its note that
# the folder is not searched quiet.
find_program(UPDATE_MIME_DATABASE update-mime-database)
if(NOT UPDATE_MIME_DATABASE)
  message(FATAL_ERROR "update-mime-database is missing (Debian: shared-mime-info)")
endif()
set(mime_copy "${PREFIX}-mime")
file(REMOVE_RECURSE "${mime_copy}")
file(COPY "${PREFIX}/share/mime" DESTINATION "${mime_copy}")
run_checker("update-mime-database rejects the mime package" ""
            "${CMAKE_COMMAND}" -E env "XDG_DATA_DIRS=${mime_copy}" PKGSYSTEM_ENABLE_FSYNC=0
            "${UPDATE_MIME_DATABASE}" "${mime_copy}/mime")

file(STRINGS "${mime_copy}/mime/subclasses" subclasses)
if(NOT "${piece_header_type} application/octet-stream" IN_LIST subclasses)
  message(FATAL_ERROR "${piece_header_type} is no kind of application/octet-stream")
endif()
file(READ "${mime_copy}/mime/${piece_header_type}.xml" type_definition)
if(NOT type_definition MATCHES "<comment>[^<]+</comment>"
   OR NOT type_definition MATCHES "<comment xml:lang=\"zh_CN\">[^<]+</comment>")
  message(FATAL_ERROR "${piece_header_type} lacks its English or Chinese comment")
endif()

# The type a file manager gives a name by its globs: the highest weight wins, then the
# longest pattern. The system's own globs take part, so that a type of the system that
# claims the same names would show here. Patterns match regardless of case here: the
# database lists each case-sensitive glob once more without its flag for older readers.
set(glob_lines "")
foreach(globs "${mime_copy}/mime/globs2" /usr/share/mime/globs2)
  if(EXISTS "${globs}")
    file(STRINGS "${globs}" lines REGEX "^[0-9]+:[^:]+:")
    list(APPEND glob_lines ${lines})
  endif()
endforeach()
function(type_by_name name result)
  set(best_type "")
  set(best_weight -1)
  set(best_length -1)
  string(TOLOWER "${name}" name)
  foreach(line IN LISTS glob_lines)
    string(REPLACE ":" ";" fields "${line}")
    list(GET fields 0 weight)
    list(GET fields 1 type)
    list(GET fields 2 pattern)
    string(TOLOWER "${pattern}" pattern)
    # Glob to regex: "*" and "?" become ".*" and ".", a class "[...]" stays one.
    string(REGEX REPLACE "([.+^$(){}|\\\\])" "\\\\\\1" regex "${pattern}")
    string(REPLACE "*" ".*" regex "${regex}")
    string(REPLACE "?" "." regex "${regex}")
    string(REPLACE "[!" "[^" regex "${regex}")
    string(LENGTH "${pattern}" length)
    if(name MATCHES "^${regex}$"
       AND (weight GREATER best_weight
            OR (weight EQUAL best_weight AND length GREATER best_length)))
      set(best_type "${type}")
      set(best_weight ${weight})
      set(best_length ${length})
    endif()
  endforeach()
  set(${result} "${best_type}" PARENT_SCOPE)
endfunction()

# Piece 0 is a set's header; the other pieces stay plain data.
foreach(case "x.dp0:yes" "film.avi.dp0:yes" "x.dp1:no")
  string(REPLACE ":" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 expected)
  type_by_name("${name}" type)
  if(expected STREQUAL "yes" AND NOT "${type}" STREQUAL "${piece_header_type}")
    message(FATAL_ERROR "${name} is taken for '${type}', not ${piece_header_type}")
  elseif(expected STREQUAL "no" AND "${type}" STREQUAL "${piece_header_type}")
    message(FATAL_ERROR "${name} is taken for ${piece_header_type}")
  endif()
endforeach()
