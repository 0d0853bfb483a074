# cmake -DCORVANE=<corvane> -DINSPECT=<corvane-inspect> -DCALL=<call file> -P CorvanePack.cmake
#
# The build step of corvane_add_package() (see CorvaneAddPackage.cmake): packs the inputs with
# corvane in STAGING, checks the package with corvane-inspect, and only then renames it to OUTPUT.
# The call file, written by the configure step, gives OUTPUT, STAGING, VERIFY, MAX_SIZE, FIRMWARE
# and the INPUTS, which so never pass through a build tool's command line. A build log should
# show the package, not corvane's thirty lines of progress: on success this prints one line,
# `Packed OUTPUT: N nodes, M bytes`; on failure it prints corvane's whole report and
# corvane-inspect's differences, and OUTPUT stays as it was. The package corvane wrote is then
# kept in STAGING, for a look with corvane-inspect.
#
# With VERIFY FALSE (NO_VERIFY) a package that lacks an input still replaces OUTPUT, as corvane
# itself would have it, but the differences are printed, each with corvane's reason; one that
# lacks the FIRMWARE never does. A package larger than MAX_SIZE, as corvane-inspect --max-size
# finds, never replaces OUTPUT either.
#
# OUTPUT is replaced by a rename, whole or not at all. Where the rename cannot reach OUTPUT's
# folder, on another file system, the package is copied into that folder under a temporary name
# first, and the copy renamed.
#
# Written with CMake's own commands and the two tools alone, so that it runs on every host CMake
# runs on, Windows included.
cmake_minimum_required(VERSION 3.20)
include("${CALL}")
set(inputs ${INPUTS})

# corvane ends its lines in CR LF, and on Windows its text-mode output doubles the CR; a build
# log shows them as stray characters, so only the LF is kept.
function(print_report text)
  string(REPLACE "\r" "" text "${text}")
  string(STRIP "${text}" text)
  if(NOT text STREQUAL "")
    message("${text}")
  endif()
endfunction()

# Prints what corvane and corvane-inspect said, then fails the build step.
function(fail reason)
  print_report("${report}")
  print_report("${differences}")
  message(FATAL_ERROR "${reason}")
endfunction()

set(package "${STAGING}/package.img")
cmake_path(GET OUTPUT PARENT_PATH output_directory)
file(MAKE_DIRECTORY "${STAGING}" "${output_directory}")

# A package left by an earlier failed build, or a link planted in its place, would otherwise be
# written through or taken for this build's.
file(REMOVE "${package}")
set(differences "")
execute_process(COMMAND "${CORVANE}" ${inputs} WORKING_DIRECTORY "${STAGING}"
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT status EQUAL 0 OR NOT EXISTS "${package}")
  fail("corvane failed (${status}); ${OUTPUT} was left as it was")
endif()

execute_process(COMMAND "${INSPECT}" --json package.img --against ${inputs}
                WORKING_DIRECTORY "${STAGING}"
                RESULT_VARIABLE status OUTPUT_VARIABLE json ERROR_VARIABLE differences)
string(JSON node_count ERROR_VARIABLE json_error GET "${json}" node_count)
if(NOT json_error)
  string(JSON image_size ERROR_VARIABLE json_error GET "${json}" image_size)
endif()
if(NOT json_error)
  string(JSON valid ERROR_VARIABLE json_error GET "${json}" valid)
endif()
if(NOT json_error)
  string(JSON matches ERROR_VARIABLE json_error GET "${json}" against matches)
endif()
if(json_error OR NOT (status EQUAL 0 OR status EQUAL 1))
  fail("corvane-inspect could not check the package (${status}); ${OUTPUT} was left as it was")
endif()
if(NOT valid)
  fail("corvane-inspect finds the package invalid; ${OUTPUT} was left as it was")
endif()
if(NOT matches)
  if(VERIFY)
    string(CONCAT reason "the package does not hold exactly its inputs, as corvane-inspect says "
           "above; ${OUTPUT} was left as it was. Mend or remove what corvane refuses, or give "
           "NO_VERIFY to let such a package through")
    fail("${reason}")
  endif()
  # corvane meets the firmware first, as the first input, whatever else it meets.
  if(NOT FIRMWARE STREQUAL "")
    string(JSON firmware_node ERROR_VARIABLE json_error GET "${json}" against inputs 0 node)
    if(json_error OR firmware_node STREQUAL "null" OR firmware_node STREQUAL "")
      string(CONCAT reason "the package lacks the FIRMWARE ${FIRMWARE}, as corvane-inspect says "
             "above, which NO_VERIFY does not let through; ${OUTPUT} was left as it was")
      fail("${reason}")
    endif()
  endif()
  print_report("${differences}")
  message("${OUTPUT} differs from its inputs as corvane-inspect says above; NO_VERIFY lets it "
          "through")
endif()
if(NOT MAX_SIZE STREQUAL "")
  execute_process(COMMAND "${INSPECT}" --max-size "${MAX_SIZE}" package.img
                  WORKING_DIRECTORY "${STAGING}"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE differences)
  if(status EQUAL 1)
    string(CONCAT reason "the package, ${image_size} bytes, is larger than MAX_SIZE ${MAX_SIZE}; "
           "${OUTPUT} was left as it was")
    fail("${reason}")
  elseif(NOT status EQUAL 0)
    string(CONCAT reason "corvane-inspect could not check the package's size (${status}); "
           "${OUTPUT} was left as it was")
    fail("${reason}")
  endif()
endif()

# A rename across file systems fails; RESULT, which tells so, came with CMake 3.21.
set(renamed "not tried")
if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.21)
  file(RENAME "${package}" "${OUTPUT}" RESULT renamed)
endif()
if(NOT renamed EQUAL 0)
  # Beside OUTPUT, under a name no other build picks, and gone again whatever fails.
  cmake_path(GET OUTPUT FILENAME output_name)
  string(RANDOM LENGTH 12 suffix)
  set(copy "${output_directory}/.${output_name}.${suffix}.tmp")
  file(REMOVE "${copy}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E copy "${package}" "${copy}"
                  RESULT_VARIABLE status ERROR_VARIABLE copy_error)
  if(status EQUAL 0 AND CMAKE_VERSION VERSION_GREATER_EQUAL 3.21)
    file(RENAME "${copy}" "${OUTPUT}" RESULT renamed)
  elseif(status EQUAL 0)
    file(RENAME "${copy}" "${OUTPUT}")
    set(renamed 0)
  else()
    set(renamed "${copy_error}")
  endif()
  if(NOT renamed EQUAL 0)
    file(REMOVE "${copy}")
    string(STRIP "${renamed}" renamed)
    string(CONCAT reason "the package could not be put in place as ${OUTPUT} (${renamed}); "
           "${OUTPUT} was left as it was")
    fail("${reason}")
  endif()
  file(REMOVE "${package}")
endif()
if(node_count EQUAL 1)
  set(nodes "1 node")
else()
  set(nodes "${node_count} nodes")
endif()
cmake_path(NATIVE_PATH OUTPUT shown_output)
# message() writes to standard error; the one line of a good build belongs on standard output.
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo
                        "Packed ${shown_output}: ${nodes}, ${image_size} bytes")
