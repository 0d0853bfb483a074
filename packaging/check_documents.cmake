# cmake -DBUILD_DIR=<build> -DPREFIX=<scratch prefix> -DSHIPPED=<list file>
#       -DINSTALL_PREFIX=<the build's install prefix> -DSOURCE_DIR=<source tree>
#       -P check_documents.cmake
#
# Installs the build into PREFIX, as `cmake --install` and every archive do, and checks its
# documents as a reader meets them there: every file that SHIPPED lists (see ship_document.cmake)
# is installed; every relative link of an installed Markdown or HTML file leads to a file that
# is there, and a link to a place in an HTML page to an element of that page; a shipped document
# keeps every link of its source to a file that is shipped; and an HTML manual page links each
# mention of another page. Fails naming every fault.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installing ${BUILD_DIR} failed (${status}):\n${output}")
endif()

set(faults "")
function(fault text)
  set(faults "${faults}\n  ${text}" PARENT_SCOPE)
endfunction()

# Sets out_var to the targets of the Markdown links [text](target) in text. The "]" goes first:
# CMake does not split a list at a ";" between unbalanced brackets.
function(markdown_links text out_var)
  string(ASCII 31 mark)
  string(REPLACE "](" "${mark}(" text "${text}")
  string(REGEX MATCHALL "${mark}\\([^) \n]*\\)" links "${text}")
  list(TRANSFORM links REPLACE "^${mark}\\((.*)\\)$" "\\1")
  set(${out_var} "${links}" PARENT_SCOPE)
endfunction()

# Sets out_var to the relative links of the installed file, as written in it: href="..." in
# HTML, ](...) in Markdown; those with a scheme and those within the file are left out.
function(relative_links file out_var)
  file(READ "${file}" text)
  if(file MATCHES "\\.html$")
    string(REGEX MATCHALL "href=\"[^\"]*\"" links "${text}")
    list(TRANSFORM links REPLACE "^href=\"(.*)\"$" "\\1")
  else()
    markdown_links("${text}" links)
  endif()
  list(FILTER links EXCLUDE REGEX "^([A-Za-z][A-Za-z0-9+.-]*:|#)")
  set(${out_var} "${links}" PARENT_SCOPE)
endfunction()

# The files SHIPPED lists, as installed in PREFIX, and each one's path in the source tree.
file(STRINGS "${SHIPPED}" shipped_lines)
set(shipped_sources "")
set(installed_documents "")
foreach(line IN LISTS shipped_lines)
  string(REGEX REPLACE "=.*$" "" source "${line}")
  string(REGEX REPLACE "^[^=]*=" "" installed "${line}")
  file(RELATIVE_PATH installed "${INSTALL_PREFIX}" "${installed}")
  list(APPEND shipped_sources "${source}")
  if(NOT EXISTS "${PREFIX}/${installed}")
    fault("${installed} (from ${source}) is not installed")
  elseif(source MATCHES "\\.md$")
    list(APPEND installed_documents "${installed}=${source}")
  endif()
endforeach()

# Every link of every installed document leads somewhere.
file(GLOB_RECURSE documents RELATIVE "${PREFIX}" "${PREFIX}/*.md" "${PREFIX}/*.html")
foreach(document IN LISTS documents)
  relative_links("${PREFIX}/${document}" links)
  cmake_path(GET document PARENT_PATH directory)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "#.*$" "" target "${link}")
    string(REGEX MATCH "#.*$" place "${link}")
    set(target_path "${PREFIX}/${directory}/${target}")
    cmake_path(NORMAL_PATH target_path)
    if(NOT EXISTS "${target_path}" OR IS_DIRECTORY "${target_path}")
      fault("${document} links to ${link}, which is not there")
    elseif(NOT place STREQUAL "" AND target MATCHES "\\.html$")
      string(SUBSTRING "${place}" 1 -1 id)
      file(READ "${target_path}" target_text)
      string(FIND "${target_text}" "id=\"${id}\"" found)
      if(found EQUAL -1)
        fault("${document} links to ${link}: ${target} has no element ${id}")
      endif()
    endif()
  endforeach()
  # A manual page that names another is a link to it.
  if(document MATCHES "\\.[0-9]\\.html$")
    file(READ "${PREFIX}/${document}" text)
    string(REGEX MATCHALL "(href=\"[^\"]*\">)?<b>[a-z-]+</b>\\([0-9]\\)" mentions "${text}")
    foreach(mention IN LISTS mentions)
      string(REGEX MATCH "<b>([a-z-]+)</b>\\(([0-9])\\)" named "${mention}")
      set(name "${CMAKE_MATCH_1}(${CMAKE_MATCH_2})")
      set(page "man/${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.scd")
      if(page IN_LIST shipped_sources AND NOT mention MATCHES "^href=")
        fault("${document} names ${name} without a link")
      endif()
    endforeach()
  endif()
endforeach()

# A shipped document keeps each link of its source to a shipped file; the others become text.
foreach(entry IN LISTS installed_documents)
  string(REGEX REPLACE "=.*$" "" installed "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" source "${entry}")
  file(READ "${SOURCE_DIR}/${source}" text)
  markdown_links("${text}" source_links)
  list(FILTER source_links EXCLUDE REGEX "^([A-Za-z][A-Za-z0-9+.-]*:|#)")
  list(TRANSFORM source_links REPLACE "#.*$" "")
  cmake_path(GET source PARENT_PATH source_directory)
  set(expected 0)
  foreach(link IN LISTS source_links)
    if(source_directory STREQUAL "")
      set(named "${link}")
    else()
      set(named "${source_directory}/${link}")
    endif()
    cmake_path(NORMAL_PATH named)
    if(named IN_LIST shipped_sources)
      math(EXPR expected "${expected} + 1")
    endif()
  endforeach()
  relative_links("${PREFIX}/${installed}" links)
  list(LENGTH links kept)
  if(NOT kept EQUAL expected)
    fault("${installed} has ${kept} links to installed files, ${source} ${expected} to shipped ones")
  endif()
endforeach()

if(NOT faults STREQUAL "")
  message(FATAL_ERROR "the installed documents in ${PREFIX}:${faults}")
endif()
