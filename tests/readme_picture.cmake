# The README's picture of the shipped example's report: the storage map of the page that
# corvane-inspect --html writes for the example packed with SOURCE_DATE_EPOCH=1700000000 and
# checked against a budget of 8 KiB. Made in DIRECTORY from CORVANE and INSPECT; with UPDATE, it
# replaces PICTURE; without, it must be what PICTURE holds, so that the README shows what the
# tools make now.
file(REMOVE_RECURSE "${DIRECTORY}")
file(MAKE_DIRECTORY "${DIRECTORY}")
file(COPY "${EXAMPLES}/app.bin" "${EXAMPLES}/assets" DESTINATION "${DIRECTORY}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1700000000 "${CORVANE}" app.bin
                        assets
                WORKING_DIRECTORY "${DIRECTORY}" OUTPUT_QUIET RESULT_VARIABLE packed)
execute_process(COMMAND "${INSPECT}" --html page.html --max-size 8K package.img
                WORKING_DIRECTORY "${DIRECTORY}" OUTPUT_QUIET RESULT_VARIABLE inspected)
if(NOT packed EQUAL 0 OR NOT inspected EQUAL 0)
  message(FATAL_ERROR "the example could not be packed (${packed}) or inspected (${inspected})")
endif()
file(READ "${DIRECTORY}/page.html" page)
string(FIND "${page}" "<svg class=\"map\"" start)
string(FIND "${page}" "</svg>" end)
if(start EQUAL -1 OR end EQUAL -1)
  message(FATAL_ERROR "the page has no storage map")
endif()
math(EXPR length "${end} + 7 - ${start}")
string(SUBSTRING "${page}" ${start} ${length} map)
file(WRITE "${DIRECTORY}/example-map.svg" "${map}")
if(UPDATE)
  file(WRITE "${PICTURE}" "${map}")
  message(STATUS "wrote ${PICTURE}")
  return()
endif()
file(READ "${PICTURE}" shown)
if(NOT shown STREQUAL map)
  message(FATAL_ERROR "${PICTURE} is not the map the tools draw now (${DIRECTORY}/example-map.svg):"
                      " cmake --build build/default --target readme-picture makes it again")
endif()
