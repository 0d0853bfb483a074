# corvane_add_package(<target> OUTPUT <file> [FIRMWARE <file>] [ASSETS <file or directory> ...]
#                     [DEPENDS <target or file> ...] [MAX_SIZE <bytes>] [NO_VERIFY])
#
# Adds <target>, built by default, that packs FIRMWARE (first) and then ASSETS, in the order
# given, into the package image OUTPUT: corvane runs in a staging directory of the target's own
# in the build tree, because it always writes package.img in its current directory, and the
# finished package.img is then renamed to OUTPUT, so OUTPUT is replaced whole or not at all. When
# OUTPUT's folder is on another file system, the package is copied there under a temporary name
# first, and that copy is renamed.
#
# Relative OUTPUT paths are taken from the current binary directory, relative inputs and
# DEPENDS files from the current source directory. Every path is literal: an ASSETS directory is
# listed without patterns, so [ ] * ? in it are themselves. A directory in ASSETS is packed as
# corvane walks it: one level deep, entries whose names begin with a dot left out. An ASSETS entry
# that is no directory when the project is configured is taken for a file.
#
# The package is checked against its inputs on every build: the build fails, OUTPUT left as it
# was, unless `corvane-inspect package.img --against <the inputs>` finds that it holds exactly
# those inputs. NO_VERIFY lets such a package replace OUTPUT, its differences printed, but not one
# that lacks a named FIRMWARE. VERIFY, the default, is still taken. With MAX_SIZE (bytes, or with
# K, M or G for powers of 1024) the build fails, OUTPUT left as it was, when the package is larger
# than that, as `corvane-inspect --max-size` finds.
#
# The package is made again when a tool, an input file, a file of an ASSETS directory, a DEPENDS
# file or the call changes, when a file is added to or removed from such a directory, and when
# SOURCE_DATE_EPOCH in the build's environment is set, changed or unset. A step of its own,
# <target>_inputs, runs on every build for that: it lists the directories again, checks what was
# added as the configure step checks it, and rewrites a stamp, on which the package depends, only
# when the listing, a file's contents or SOURCE_DATE_EPOCH changed. corvane takes
# SOURCE_DATE_EPOCH from the build's environment, which make and Ninja hand on to every command;
# the configure step's value is not kept. Both steps come after the DEPENDS targets.
#
# The configure step fails, naming the file and what to do, where the build could not make a
# correct package: an input that corvane would refuse, with corvane's reason (corvane-inspect
# --against asks corvane's own rules: a node name too long or not allowed, a firmware image too
# big; a file the build makes is checked by its name alone), a subdirectory in an ASSETS
# directory, a .bin file in the wrong role, an empty value (as an unset variable gives), a path
# the generator cannot carry in its build files, and an input the build cannot order: one that
# does not exist and that no rule of the project makes, or one made by a rule in another
# directory, which only a DEPENDS target puts before the package with every generator. It warns
# for an input whose node name is not ASCII: corvane packs names in the platform's encoding.
#
# The inputs reach the build steps through a file the configure step writes, never through a
# command line, so no character of theirs is read by make, Ninja or a shell. The build step is
# CorvanePack.cmake: one line on success, corvane's report and corvane-inspect's differences on
# failure (corvane exits 0 even when it skipped an input, having printed why).
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/CorvaneInputs.cmake")

# A function keeps the policies in force where it is defined; these are the ones it is written
# for, whatever the calling project asks for.
cmake_policy(PUSH)
cmake_policy(VERSION 3.20...3.25)

# Sets <variable> to why <path>, which <label> names, cannot stand in the build files that the
# generator writes (as the OUTPUT of a rule, when <output> is TRUE, or as a dependency), or to
# nothing. Both generators end a path at "|" or a line end, and CMake turns "\" into "/"; make
# also reads ":" as the end of a target and an output's "%" as a pattern. CMake itself refuses an
# output that holds "#", "<" or ">". "$", quotes, spaces and the rest are escaped as they must be.
function(_corvane_unsafe_path target label path output variable)
  # A backslash is looked for on its own: in a list it would escape the separator after it.
  set(characters "|" "\n")
  if(output)
    list(APPEND characters "#" "<" ">")
  endif()
  if(CMAKE_GENERATOR MATCHES "Makefiles|WMake")
    list(APPEND characters ":")
    if(output)
      list(APPEND characters "%")
    endif()
  endif()
  # A Windows drive's colon is the generators' own.
  cmake_path(GET path ROOT_NAME root)
  string(LENGTH "${root}" root_length)
  string(SUBSTRING "${path}" ${root_length} -1 rest)
  set(reason "")
  string(FIND "${rest}" "\\" at)
  if(at GREATER -1)
    string(CONCAT reason "corvane_add_package(${target}): ${label} holds \"\\\", which CMake "
           "turns into \"/\" in a path of the build files: rename it without \"\\\"")
  endif()
  foreach(character IN LISTS characters)
    string(FIND "${rest}" "${character}" at)
    if(at GREATER -1 AND reason STREQUAL "")
      set(shown "\"${character}\"")
      if(character STREQUAL "\n")
        set(shown "a line end")
      endif()
      set(refuser "the ${CMAKE_GENERATOR} generator")
      if(character MATCHES "^[#<>]$")
        set(refuser "CMake")
      endif()
      string(CONCAT reason "corvane_add_package(${target}): ${label} holds ${shown}, which "
             "${refuser} cannot carry in a path of its build files: rename it without ${shown}")
      if(character MATCHES "^[:%]$")
        string(APPEND reason ", or build with -G Ninja")
      endif()
      break()
    endif()
  endforeach()
  set(${variable} "${reason}" PARENT_SCOPE)
endfunction()

function(corvane_add_package target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "VERIFY;NO_VERIFY" "OUTPUT;FIRMWARE;MAX_SIZE"
                        "ASSETS;DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
            "corvane_add_package(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  # A list cannot hold a ";", so a value holding one would reach the tools as two.
  math(EXPR last "${ARGC} - 1")
  foreach(index RANGE 1 ${last})
    string(FIND "${ARGV${index}}" ";" at)
    if(at GREATER -1)
      message(FATAL_ERROR "corvane_add_package(${target}): ${ARGV${index}} holds a \";\", which "
                          "CMake takes for a list separator: rename it without \";\"")
    endif()
  endforeach()
  if(arg_VERIFY AND arg_NO_VERIFY)
    message(FATAL_ERROR "corvane_add_package(${target}): give VERIFY or NO_VERIFY, not both")
  endif()
  # A keyword given with nothing, or with an empty value, as a variable that is not set gives,
  # would otherwise quietly turn a check off or pack the whole source directory.
  set(keywords OUTPUT FIRMWARE MAX_SIZE ASSETS DEPENDS)
  set(wanted "a file" "a file" "a size in bytes" "a file or directory" "a target or file")
  foreach(keyword what IN ZIP_LISTS keywords wanted)
    if(NOT keyword IN_LIST ARGN)
      continue()
    endif()
    if(keyword IN_LIST arg_KEYWORDS_MISSING_VALUES)
      message(FATAL_ERROR "corvane_add_package(${target}): ${keyword} needs ${what}")
    endif()
    if("${arg_${keyword}}" STREQUAL "" OR "" IN_LIST arg_${keyword})
      message(FATAL_ERROR "corvane_add_package(${target}): ${keyword} is given an empty value, "
                          "as a variable that is not set gives: give it ${what}, or leave "
                          "${keyword} out")
    endif()
  endforeach()
  if(NOT arg_OUTPUT)
    message(FATAL_ERROR "corvane_add_package(${target}): OUTPUT <file> is required")
  endif()
  if(NOT arg_FIRMWARE AND NOT arg_ASSETS)
    message(FATAL_ERROR "corvane_add_package(${target}): give FIRMWARE or ASSETS, or both")
  endif()

  cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE
             OUTPUT_VARIABLE output)
  _corvane_unsafe_path(${target} "OUTPUT ${output}" "${output}" TRUE unsafe)
  if(unsafe)
    message(FATAL_ERROR "${unsafe}")
  endif()
  set(staging "${CMAKE_CURRENT_BINARY_DIR}/corvane-staging/${target}")

  set(inputs "")
  # Inputs named on their own, each a file when the build runs: what the build must order.
  set(input_files "")
  # Those of them that the build files can name; the others are watched by <target>_inputs only.
  set(depended_files "")
  # ASSETS directories, listed again on every build, and what the configure step found in them.
  set(directories "")
  set(listed_files "")
  if(arg_FIRMWARE)
    cmake_path(ABSOLUTE_PATH arg_FIRMWARE NORMALIZE OUTPUT_VARIABLE firmware)
    if(NOT firmware MATCHES "${_CORVANE_FIRMWARE_PATTERN}")
      message(FATAL_ERROR "corvane_add_package(${target}): FIRMWARE ${firmware} must end in "
                          ".bin, or corvane packs it as an ordinary file")
    endif()
    if(IS_DIRECTORY "${firmware}")
      message(FATAL_ERROR "corvane_add_package(${target}): FIRMWARE ${firmware} is a "
                          "directory: give the firmware image's file")
    endif()
    cmake_path(NATIVE_PATH firmware native_firmware)
    list(APPEND inputs "${firmware}")
    list(APPEND input_files "${firmware}")
  endif()
  foreach(asset IN LISTS arg_ASSETS)
    cmake_path(ABSOLUTE_PATH asset NORMALIZE OUTPUT_VARIABLE asset)
    if(IS_DIRECTORY "${asset}")
      _corvane_list_directory(${target} "${asset}" files problem)
      if(problem)
        message(FATAL_ERROR "${problem}")
      endif()
      list(APPEND directories "${asset}")
      list(APPEND listed_files ${files})
    else()
      set(files "${asset}")
      list(APPEND input_files "${asset}")
    endif()
    _corvane_check_asset_files(${target} "${files}")
    list(APPEND inputs "${asset}")
  endforeach()
  foreach(file IN LISTS input_files)
    _corvane_unsafe_path(${target} "the input ${file}" "${file}" FALSE unsafe)
    if(NOT unsafe)
      list(APPEND depended_files "${file}")
    endif()
  endforeach()

  # A name without a separator may be a target defined later, so it is handed to the custom
  # command as it is, which takes it for a target if there is one when the build is generated,
  # and for a file otherwise, as _corvane_check_packages() also does.
  set(depends "")
  set(depends_names "")
  foreach(item IN LISTS arg_DEPENDS)
    if(item MATCHES "[/\\\\]" OR IS_ABSOLUTE "${item}")
      cmake_path(ABSOLUTE_PATH item NORMALIZE OUTPUT_VARIABLE item)
      _corvane_unsafe_path(${target} "DEPENDS ${item}" "${item}" FALSE unsafe)
      if(unsafe)
        message(FATAL_ERROR "${unsafe}")
      endif()
    else()
      list(APPEND depends_names "${item}")
    endif()
    list(APPEND depends "${item}")
  endforeach()

  # On Windows corvane names a node after the text behind the last backslash only.
  set(tool_inputs "")
  foreach(input IN LISTS inputs)
    cmake_path(NATIVE_PATH input native_input)
    list(APPEND tool_inputs "${native_input}")
  endforeach()

  if(arg_NO_VERIFY)
    set(verify FALSE)
  else()
    set(verify TRUE)
  endif()
  # What the build steps read, and what makes the package again when it changes; written once
  # the checks have passed, so a configure step that failed leaves it as it was.
  set(call "# corvane_add_package(${target}), written by the configure step\n")
  _corvane_append_set(call TARGET "${target}")
  _corvane_append_set(call OUTPUT "${output}")
  _corvane_append_set(call STAGING "${staging}")
  _corvane_append_set(call VERIFY "${verify}")
  _corvane_append_set(call MAX_SIZE "${arg_MAX_SIZE}")
  _corvane_append_set(call FIRMWARE "${native_firmware}")
  _corvane_append_set(call INPUTS ${tool_inputs})
  _corvane_append_set(call DIRECTORIES ${directories})
  _corvane_append_set(call LISTED_FILES ${listed_files})

  set(call_file "${staging}.call.cmake")
  set(stamp "${staging}.stamp")
  set(corvane "$<TARGET_FILE:corvane::corvane>")
  set(inspect "$<TARGET_FILE:corvane::inspect>")
  set(scripts "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CorvaneInputs.cmake"
              "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CorvaneWatch.cmake"
              "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CorvanePack.cmake")
  # Run on every build; its stamp changes only when what is packed does, and the generator
  # compares the stamp's time after the step, so an unchanged one makes nothing again.
  add_custom_target(${target}_inputs
    COMMAND "${CMAKE_COMMAND}" "-DINSPECT=${inspect}" "-DCALL=${call_file}" "-DSTAMP=${stamp}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CorvaneWatch.cmake"
    BYPRODUCTS "${stamp}"
    VERBATIM)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DCORVANE=${corvane}" "-DINSPECT=${inspect}"
            "-DCALL=${call_file}" -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CorvanePack.cmake"
    DEPENDS "${corvane}" "${inspect}" ${scripts} "${stamp}" "${call_file}" ${depended_files}
            ${depends}
    COMMENT "Packing ${target} with corvane"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${output}")
  add_dependencies(${target} ${target}_inputs)

  # The checks that need the whole project, rules made in directories added later included,
  # run once every directory has been read.
  set_target_properties(${target} PROPERTIES
    CORVANE_CALL "${call}"
    CORVANE_CALL_FILE "${call_file}"
    CORVANE_INPUTS "${inputs}"
    CORVANE_INPUT_FILES "${input_files}"
    CORVANE_DEPENDED_FILES "${depended_files}"
    CORVANE_DEPENDS "${depends}"
    CORVANE_DEPENDS_NAMES "${depends_names}"
    CORVANE_MAX_SIZE "${arg_MAX_SIZE}"
    CORVANE_CHECK_DIRECTORY "${staging}.check")
  set_property(GLOBAL APPEND PROPERTY CORVANE_PACKAGE_TARGETS ${target})
  get_property(scheduled GLOBAL PROPERTY CORVANE_PACKAGE_CHECK_SCHEDULED)
  if(NOT scheduled)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _corvane_check_packages)
    set_property(GLOBAL PROPERTY CORVANE_PACKAGE_CHECK_SCHEDULED TRUE)
  endif()
endfunction()

# Sets <variable> to every directory of the project, the top-level one first.
function(_corvane_list_directories directory variable)
  set(directories "${directory}")
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    _corvane_list_directories("${subdirectory}" below)
    list(APPEND directories ${below})
  endforeach()
  set(${variable} "${directories}" PARENT_SCOPE)
endfunction()

# Sets <variable> to the directories whose rules make <file>.
function(_corvane_generating_directories file directories variable)
  set(generating "")
  foreach(directory IN LISTS directories)
    get_source_file_property(generated "${file}" DIRECTORY "${directory}" GENERATED)
    if(generated)
      list(APPEND generating "${directory}")
    endif()
  endforeach()
  set(${variable} "${generating}" PARENT_SCOPE)
endfunction()

# Fails unless the build can order the files <target> depends on: a file that a rule makes must
# be made by a rule of the target's own directory, which brings that rule into the target with
# every generator, or be put before it by a DEPENDS target. Sets <variable> to the input files
# that a rule makes, whose names can be checked but not their contents.
function(_corvane_check_order target directories variable)
  get_target_property(source_directory ${target} SOURCE_DIR)
  get_target_property(binary_directory ${target} BINARY_DIR)
  get_target_property(input_files ${target} CORVANE_INPUT_FILES)
  get_target_property(depends ${target} CORVANE_DEPENDS)
  get_target_property(depends_names ${target} CORVANE_DEPENDS_NAMES)

  set(ordered_by_target FALSE)
  # Each file with the words that name it in a message.
  set(files "")
  set(labels "")
  foreach(file IN LISTS input_files)
    list(APPEND files "${file}")
    list(APPEND labels "the input ${file}")
  endforeach()
  foreach(item IN LISTS depends)
    if(TARGET "${item}")
      set(ordered_by_target TRUE)
      continue()
    endif()
    set(file "${item}")
    if(item IN_LIST depends_names)
      # As add_custom_command() takes a name that is no target.
      if(EXISTS "${source_directory}/${item}")
        set(file "${source_directory}/${item}")
      else()
        set(file "${binary_directory}/${item}")
      endif()
    endif()
    list(APPEND files "${file}")
    list(APPEND labels "DEPENDS ${item}")
  endforeach()

  set(made_files "")
  foreach(file label IN ZIP_LISTS files labels)
    _corvane_generating_directories("${file}" "${directories}" generating)
    if(generating)
      list(APPEND made_files "${file}")
      if(NOT source_directory IN_LIST generating AND NOT ordered_by_target)
        list(GET generating 0 generating)
        message(FATAL_ERROR "corvane_add_package(${target}): ${label} is made by a rule in "
                            "${generating}, which the package's rule cannot see from "
                            "${source_directory}: name the target that makes it in DEPENDS")
      endif()
    elseif(NOT EXISTS "${file}")
      if(NOT ordered_by_target)
        if(file IN_LIST input_files)
          set(missing "${label} does not exist")
        else()
          set(missing "${label} names no target and no file")
        endif()
        message(FATAL_ERROR "corvane_add_package(${target}): ${missing}, and no rule of the "
                            "project makes it")
      endif()
      list(APPEND made_files "${file}")
    endif()
  endforeach()
  set(${variable} "${made_files}" PARENT_SCOPE)
endfunction()

# Fails, with corvane's own reasons, if corvane would refuse an input of <target>: corvane-inspect
# checks the inputs against an empty image. A file that the build makes (<made_files>) is checked
# by its name alone, as an empty file of that name.
function(_corvane_check_names target made_files)
  get_target_property(inputs ${target} CORVANE_INPUTS)
  get_target_property(check_directory ${target} CORVANE_CHECK_DIRECTORY)
  file(REMOVE_RECURSE "${check_directory}")
  file(MAKE_DIRECTORY "${check_directory}/names")
  set(arguments "")
  set(stand_in_names "")
  set(stand_in_files "")
  foreach(input IN LISTS inputs)
    if(input IN_LIST made_files)
      # Relative, so that corvane-inspect names it as corvane would, by its name alone.
      cmake_path(GET input FILENAME name)
      if(NOT name IN_LIST stand_in_names)
        file(TOUCH "${check_directory}/names/${name}")
        list(APPEND arguments "${name}")
        list(APPEND stand_in_names "${name}")
        list(APPEND stand_in_files "${input}")
      endif()
    else()
      cmake_path(NATIVE_PATH input native_input)
      list(APPEND arguments "${native_input}")
    endif()
  endforeach()
  get_target_property(inspect corvane::inspect IMPORTED_LOCATION)
  _corvane_refusals(${target} "${inspect}" "${check_directory}" "${arguments}"
                    "${stand_in_names}" "${stand_in_files}" refusals)
  if(NOT refusals STREQUAL "")
    message(FATAL_ERROR "corvane_add_package(${target}): corvane cannot pack every input:"
                        "${refusals}")
  endif()
endfunction()

# Fails unless corvane-inspect takes the MAX_SIZE of <target>, if it has one, as it does when the
# package is built, where it would fail only then. The message is corvane-inspect's one line on
# the forms a size takes, without its usage.
function(_corvane_check_max_size target)
  get_target_property(max_size ${target} CORVANE_MAX_SIZE)
  if(max_size STREQUAL "")
    return()
  endif()
  get_target_property(check_directory ${target} CORVANE_CHECK_DIRECTORY)
  set(empty_image "${check_directory}/empty.img")
  file(REMOVE_RECURSE "${check_directory}")
  file(MAKE_DIRECTORY "${check_directory}")
  file(TOUCH "${empty_image}")
  get_target_property(inspect corvane::inspect IMPORTED_LOCATION)
  execute_process(COMMAND "${inspect}" --max-size "${max_size}" "${empty_image}"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  file(REMOVE_RECURSE "${check_directory}")
  if(NOT status EQUAL 0)
    string(REGEX REPLACE "\n.*" "" line "${errors}")
    string(REGEX REPLACE "^corvane-inspect: --max-size [^\n]*: " "" line "${line}")
    message(FATAL_ERROR "corvane_add_package(${target}): MAX_SIZE ${max_size}: ${line}")
  endif()
endfunction()

# Fails where an input that the build files cannot name is made by a rule: only a dependency in
# them would bring that rule before the package. Sets <variable> to the inputs that exist and that
# no rule makes, which <target>_inputs watches.
function(_corvane_check_watched target made_files variable)
  get_target_property(input_files ${target} CORVANE_INPUT_FILES)
  get_target_property(depended_files ${target} CORVANE_DEPENDED_FILES)
  set(watched "")
  foreach(file IN LISTS input_files)
    if(NOT file IN_LIST made_files)
      list(APPEND watched "${file}")
    elseif(NOT file IN_LIST depended_files)
      _corvane_unsafe_path(${target} "the input ${file}, which the build makes," "${file}" FALSE
                           unsafe)
      message(FATAL_ERROR "${unsafe}")
    endif()
  endforeach()
  set(${variable} "${watched}" PARENT_SCOPE)
endfunction()

function(_corvane_check_packages)
  _corvane_list_directories("${CMAKE_SOURCE_DIR}" directories)
  get_property(targets GLOBAL PROPERTY CORVANE_PACKAGE_TARGETS)
  foreach(target IN LISTS targets)
    _corvane_check_order(${target} "${directories}" made_files)
    _corvane_check_names(${target} "${made_files}")
    _corvane_check_max_size(${target})
    _corvane_check_watched(${target} "${made_files}" watched)
    # The DEPENDS targets come before the listing too, in case they write into a directory.
    get_target_property(depends ${target} CORVANE_DEPENDS)
    foreach(item IN LISTS depends)
      if(TARGET "${item}")
        add_dependencies(${target}_inputs "${item}")
      endif()
    endforeach()
    # file(CONFIGURE) writes beside and renames, and only when the text differs; the one @...@
    # reference is replaced in a single pass, so no path is ever read as a reference itself.
    get_target_property(call ${target} CORVANE_CALL)
    _corvane_append_set(call WATCHED_FILES ${watched})
    get_target_property(call_file ${target} CORVANE_CALL_FILE)
    file(CONFIGURE OUTPUT "${call_file}" CONTENT "@call@" @ONLY)
  endforeach()
endfunction()

cmake_policy(POP)
