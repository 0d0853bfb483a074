# cmake -DINPUT=<document.md> -DSOURCE=<its path in the source tree> -DINSTALLED=<installed path>
#       -DSHIPPED=<list file> -DOUTPUT=<file> [-DCMARK=<cmark>] -P ship_document.cmake
#
# Makes a Markdown document of the source tree into the one an archive ships: its relative links
# lead where the files they name are installed, and, given CMARK, it becomes a whole HTML page.
#
# SHIPPED lists what is installed, one "<path in the source tree>=<installed path>" a line.
# INSTALLED and the installed paths are absolute, under the same prefix. A relative link to a
# file that is listed is made relative to where the document is installed; one to a file that
# is not shipped becomes its plain text, so that no link in an archive leads nowhere. Links with
# a scheme, and those within the document, are left as they are. Nothing here depends on the
# time or the machine.
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${SHIPPED}" shipped_lines)
set(shipped_sources "")
set(shipped_targets "")
foreach(line IN LISTS shipped_lines)
  string(FIND "${line}" "=" equals)
  string(SUBSTRING "${line}" 0 ${equals} source)
  math(EXPR after "${equals} + 1")
  string(SUBSTRING "${line}" ${after} -1 target)
  list(APPEND shipped_sources "${source}")
  list(APPEND shipped_targets "${target}")
endforeach()

cmake_path(GET SOURCE PARENT_PATH source_directory)
cmake_path(GET INSTALLED PARENT_PATH installed_directory)

# Returns in out_var what the link [text](target) becomes.
function(shipped_link text target out_var)
  if(target MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:" OR target MATCHES "^#")
    set(${out_var} "[${text}](${target})" PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "#.*$" fragment "${target}")
  string(REGEX REPLACE "#.*$" "" file "${target}")
  if(source_directory STREQUAL "")
    set(named "${file}")
  else()
    set(named "${source_directory}/${file}")
  endif()
  cmake_path(NORMAL_PATH named)
  list(FIND shipped_sources "${named}" index)
  if(index EQUAL -1)
    set(${out_var} "${text}" PARENT_SCOPE)
    return()
  endif()
  list(GET shipped_targets ${index} installed)
  cmake_path(RELATIVE_PATH installed BASE_DIRECTORY "${installed_directory}")
  set(${out_var} "[${text}](${installed}${fragment})" PARENT_SCOPE)
endfunction()

file(READ "${INPUT}" rest)
set(document "")
set(link_pattern "\\[([^]\n]*)\\]\\(([^) \n]*)\\)")
while(TRUE)
  string(REGEX MATCH "${link_pattern}" link "${rest}")
  if(link STREQUAL "")
    break()
  endif()
  set(text "${CMAKE_MATCH_1}")
  set(target "${CMAKE_MATCH_2}")
  string(FIND "${rest}" "${link}" at)
  string(SUBSTRING "${rest}" 0 ${at} before)
  string(LENGTH "${link}" length)
  math(EXPR after "${at} + ${length}")
  string(SUBSTRING "${rest}" ${after} -1 rest)
  shipped_link("${text}" "${target}" shipped)
  string(APPEND document "${before}${shipped}")
endwhile()
string(APPEND document "${rest}")

if(DEFINED CMARK)
  set(markdown "${OUTPUT}.md")
  file(WRITE "${markdown}" "${document}")
  execute_process(COMMAND "${CMARK}" --to html "${markdown}" OUTPUT_VARIABLE body
                  RESULT_VARIABLE status)
  file(REMOVE "${markdown}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CMARK} failed on ${INPUT}: ${status}")
  endif()
  # The page's title is the document's first heading.
  string(REGEX MATCH "(^|\n)# ([^\n]*)" heading "${document}")
  set(title "${CMAKE_MATCH_2}")
  string(REPLACE "&" "&amp;" title "${title}")
  string(REPLACE "<" "&lt;" title "${title}")
  string(REPLACE ">" "&gt;" title "${title}")
  string(REPLACE "`" "" title "${title}")
  set(document "<!DOCTYPE html>
<html>
<head>
  <meta charset=\"utf-8\"/>
  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"/>
  <style>
    body { max-width: 50em; margin: 0 auto; padding: 0 1em; font-family: sans-serif; }
    pre { overflow-x: auto; padding: 0.5em; background: #f4f4f4; }
  </style>
  <title>${title}</title>
</head>
<body>
${body}</body>
</html>
")
endif()

# Written beside and renamed, so the document is never seen half-written.
file(WRITE "${OUTPUT}.partial" "${document}")
file(RENAME "${OUTPUT}.partial" "${OUTPUT}")
