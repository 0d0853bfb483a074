# Runs corvane-inspect under Wine with a pseudo-terminal for its standard handles, which Wine
# makes a console of its own and shows on the terminal as UTF-8: a path beyond the code page must
# come out there as it was typed, where a pipe gets it escaped (see the end-to-end tests). Run by
# CTest on the host, since no program under Wine can make a terminal.
#   cmake -DWINE_RUNNER=... -DWINE_PREFIX=... -DCORVANE=... -DINSPECT=... -DDIRECTORY=...
#         -P console_paths.cmake
file(REMOVE_RECURSE ${DIRECTORY})
file(MAKE_DIRECTORY "${DIRECTORY}/ōassets")
file(WRITE "${DIRECTORY}/ōassets/c.txt" "gamma")
execute_process(
  COMMAND ${WINE_RUNNER} ${WINE_PREFIX} ${CORVANE} ōassets
  WORKING_DIRECTORY ${DIRECTORY}
  RESULT_VARIABLE result
  OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 0 OR NOT EXISTS ${DIRECTORY}/package.img)
  message(FATAL_ERROR "corvane could not pack ōassets (${result})")
endif()

# Everything corvane-inspect ARGUMENTS writes to the terminal, standard error included.
function(on_terminal output_variable)
  string(JOIN " " arguments ${ARGN})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
            script -qec "'${WINE_RUNNER}' '${WINE_PREFIX}' '${INSPECT}' ${arguments}" /dev/null
    WORKING_DIRECTORY ${DIRECTORY}
    INPUT_FILE /dev/null
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

# Each text must be there, whole; Wine's console breaks lines at 80 columns.
function(expect output)
  foreach(text IN LISTS ARGN)
    string(FIND "${output}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "expected \"${text}\" on the terminal, which shows:\n${output}")
    endif()
  endforeach()
endfunction()

# "out.img" is there too: the message names the file asked for, never its best fit.
file(WRITE ${DIRECTORY}/out.img "")
on_terminal(missing ōut.img)
expect("${missing}" "corvane-inspect: cannot open ōut.img: ")

on_terminal(checked package.img --against ōassets)
expect("${checked}" "rebuilt byte for byte by: corvane ōassets," "1 node, 57 bytes, valid")
