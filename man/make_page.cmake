# cmake -DSCDOC=<scdoc> -DINPUT=<page.scd> -DOUTPUT=<page.gz> -DGZIP=<gzip> -P make_page.cmake
# cmake -DSCDOC=<scdoc> -DINPUT=<page.scd> -DOUTPUT=<page.html> -DMANDOC=<mandoc>
#       -DPAGES=<page>,... -P make_page.cmake
#
# Converts one scdoc page to roff, and then either compresses it as Debian wants (see
# gzip_file.cmake) or turns it into HTML with mandoc, so that the HTML says what `man` shows.
# In HTML, each mention of one of PAGES, such as corvane-inspect(1), links to that page's HTML
# file beside it. scdoc dates the page from SOURCE_DATE_EPOCH when it is set, from the clock
# otherwise; nothing else in the output depends on the time or the machine.
cmake_minimum_required(VERSION 3.25)
set(roff "${OUTPUT}.roff")
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${INPUT}" OUTPUT_FILE "${roff}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${roff}")
  message(FATAL_ERROR "${SCDOC} failed on ${INPUT}: ${status}")
endif()

if(DEFINED MANDOC)
  execute_process(COMMAND "${MANDOC}" -T html -man "${roff}" OUTPUT_VARIABLE html
                  RESULT_VARIABLE status)
  file(REMOVE "${roff}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${MANDOC} failed on ${roff}: ${status}")
  endif()
  # scdoc writes a mention as \fBname\fR(section), which mandoc shows as <b>name</b>(section)
  # without a link: a man page names another page that way, and a link is what a browser needs.
  string(REPLACE "," ";" pages "${PAGES}")
  foreach(page IN LISTS pages)
    string(REGEX MATCH "^(.*)\\.([0-9])$" parts "${page}")
    set(mention "<b>${CMAKE_MATCH_1}</b>(${CMAKE_MATCH_2})")
    string(REPLACE "${mention}" "<a href=\"${page}.html\">${mention}</a>" html "${html}")
  endforeach()
  # Written beside and renamed, so the page is never seen half-written.
  file(WRITE "${OUTPUT}.partial" "${html}")
  file(RENAME "${OUTPUT}.partial" "${OUTPUT}")
  return()
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -DGZIP=${GZIP} -DINPUT=${roff} -DOUTPUT=${OUTPUT}
                        -P "${CMAKE_CURRENT_LIST_DIR}/../cmake/gzip_file.cmake"
                RESULT_VARIABLE status)
file(REMOVE "${roff}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "compressing ${roff} failed")
endif()
