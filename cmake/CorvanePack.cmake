# cmake -DCORVANE=<corvane> -DINSPECT=<corvane-inspect> -DSTAGING=<folder> -DOUTPUT=<file>
#       -DVERIFY=<bool> -DMAX_SIZE=<size or nothing> -P CorvanePack.cmake -- <input>...
#
# The build step of corvane_add_package() (see CorvaneAddPackage.cmake): packs the inputs with
# corvane in STAGING, checks the package with corvane-inspect, and only then renames it to OUTPUT.
# A build log should show the package, not corvane's thirty lines of progress: on success this
# prints one line, `Packed OUTPUT: N nodes, M bytes`; on failure it prints corvane's whole report
# and corvane-inspect's differences, and OUTPUT stays as it was. The package corvane wrote is
# then kept in STAGING, for a look with corvane-inspect.
#
# Without VERIFY a package that lacks an input still replaces OUTPUT, as corvane itself would
# have it, but the differences are printed, each with corvane's reason. A package larger than
# MAX_SIZE, as corvane-inspect --max-size finds, never replaces OUTPUT.
#
# Written with CMake's own commands and the two tools alone, so that it runs on every host CMake
# runs on, Windows included.
cmake_minimum_required(VERSION 3.20)

# Inputs come after "--", where cmake reads no option, so an input may begin with a dash.
set(inputs "")
set(in_inputs FALSE)
math(EXPR last_argument "${CMAKE_ARGC} - 1")
foreach(index RANGE ${last_argument})
  if(in_inputs)
    list(APPEND inputs "${CMAKE_ARGV${index}}")
  elseif(CMAKE_ARGV${index} STREQUAL "--")
    set(in_inputs TRUE)
  endif()
endforeach()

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
    fail("the package does not hold exactly its inputs (VERIFY); ${OUTPUT} was left as it was")
  endif()
  print_report("${differences}")
  message("${OUTPUT} differs from its inputs as corvane-inspect says above; VERIFY makes that "
          "fail the build")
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

file(RENAME "${package}" "${OUTPUT}")
if(node_count EQUAL 1)
  set(nodes "1 node")
else()
  set(nodes "${node_count} nodes")
endif()
cmake_path(NATIVE_PATH OUTPUT shown_output)
# message() writes to standard error; the one line of a good build belongs on standard output.
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo
                        "Packed ${shown_output}: ${nodes}, ${image_size} bytes")
