# corvane_add_package(<target> OUTPUT <file> [FIRMWARE <file>] [ASSETS <file or directory> ...]
#                     [DEPENDS <target or file> ...] [MAX_SIZE <bytes>] [VERIFY])
#
# Adds <target>, built by default, that packs FIRMWARE (first) and then ASSETS, in the order
# given, into the package image OUTPUT: corvane runs in a staging directory of the target's own
# in the build tree, because it always writes package.img in its current directory, and the
# finished package.img is then renamed to OUTPUT, so OUTPUT is replaced whole or not at all.
# OUTPUT must lie on the build tree's file system for that rename.
#
# Relative OUTPUT paths are taken from the current binary directory, relative inputs and
# DEPENDS files from the current source directory. A directory in ASSETS is packed as corvane
# walks it: one level deep, entries whose names begin with a dot left out. An ASSETS entry that
# is no directory when the project is configured is taken for a file.
#
# The package is rebuilt when a tool, an input file, a file of an ASSETS directory or a DEPENDS
# file changes, and when a file is added to or removed from such a directory: the directory is
# globbed with CONFIGURE_DEPENDS, so every build checks the listing again, and the list of what
# is packed is kept in a file that changes whenever that list changes. It is made after the
# DEPENDS targets.
#
# The configure step fails, naming the file, where the build could not make a correct package:
# an input that corvane would refuse, with corvane's reason (corvane-inspect --against asks
# corvane's own rules: a node name too long or not allowed, a firmware image too big; a file the
# build makes is checked by its name alone), a subdirectory in an ASSETS directory, a .bin file in
# the wrong role, and an input the build cannot order: one that does not exist and that no rule
# of the project makes, or one made by a rule in another directory, which only a DEPENDS target
# puts before the package with every generator.
#
# corvane takes SOURCE_DATE_EPOCH from the environment of the build, which the build tool hands
# on to every command, so a reproducible build sets it where it runs the build. The configure
# step's value is not kept: a build tree configured once would go on using a stale date.
#
# The build step is CorvanePack.cmake: one line on success, corvane's report and corvane-inspect's
# differences on failure. corvane exits 0 even when it skipped an input, having printed why. With
# VERIFY the build fails unless `corvane-inspect package.img --against <the inputs>` finds that
# the package holds exactly those inputs; OUTPUT is then left as it was. Without VERIFY the
# differences are printed and the package replaces OUTPUT all the same. With MAX_SIZE (bytes, or
# with K, M or G for powers of 1024) the build fails, OUTPUT left as it was, when the package is
# larger than that, as `corvane-inspect --max-size` finds; the configure step asks corvane-inspect
# whether it takes the size.
include_guard(GLOBAL)

# A function keeps the policies in force where it is defined; these are the ones it is written
# for, whatever the calling project asks for.
cmake_policy(PUSH)
cmake_policy(VERSION 3.20...3.25)

function(corvane_add_package target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "VERIFY" "OUTPUT;FIRMWARE;MAX_SIZE" "ASSETS;DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
            "corvane_add_package(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_OUTPUT)
    message(FATAL_ERROR "corvane_add_package(${target}): OUTPUT <file> is required")
  endif()
  if(NOT arg_FIRMWARE AND NOT arg_ASSETS)
    message(FATAL_ERROR "corvane_add_package(${target}): give FIRMWARE or ASSETS, or both")
  endif()
  if("MAX_SIZE" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "corvane_add_package(${target}): MAX_SIZE needs a size in bytes")
  endif()

  cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE
             OUTPUT_VARIABLE output)
  set(staging "${CMAKE_CURRENT_BINARY_DIR}/corvane-staging/${target}")

  # corvane takes every input whose name ends in .bin, in any letter case, for the firmware.
  set(firmware_pattern "\\.[bB][iI][nN]$")
  set(inputs "")
  # Inputs named on their own, each a file when the build runs: what the build must order.
  set(input_files "")
  set(packed_files "")
  if(arg_FIRMWARE)
    cmake_path(ABSOLUTE_PATH arg_FIRMWARE NORMALIZE OUTPUT_VARIABLE firmware)
    if(NOT firmware MATCHES "${firmware_pattern}")
      message(FATAL_ERROR "corvane_add_package(${target}): FIRMWARE ${firmware} must end in "
                          ".bin, or corvane packs it as an ordinary file")
    endif()
    list(APPEND inputs "${firmware}")
    list(APPEND input_files "${firmware}")
    list(APPEND packed_files "${firmware}")
  endif()
  foreach(asset IN LISTS arg_ASSETS)
    cmake_path(ABSOLUTE_PATH asset NORMALIZE OUTPUT_VARIABLE asset)
    if(IS_DIRECTORY "${asset}")
      # Directories are listed too, so that one made later changes the listing and the next
      # build configures again, and fails here.
      file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS "${asset}/*")
      set(files "")
      foreach(entry IN LISTS entries)
        cmake_path(GET entry FILENAME name)
        if(name MATCHES "^\\.")
          continue()
        endif()
        if(IS_DIRECTORY "${entry}")
          message(FATAL_ERROR "corvane_add_package(${target}): the ASSETS directory ${asset} "
                              "holds the subdirectory ${entry}, which corvane cannot pack: it "
                              "enters a directory one level deep only")
        endif()
        list(APPEND files "${entry}")
      endforeach()
    else()
      set(files "${asset}")
      list(APPEND input_files "${asset}")
    endif()
    foreach(file IN LISTS files)
      if(file MATCHES "${firmware_pattern}")
        message(FATAL_ERROR "corvane_add_package(${target}): the asset ${file} ends in .bin, so "
                            "corvane would pack it as the firmware")
      endif()
    endforeach()
    list(APPEND inputs "${asset}")
    list(APPEND packed_files ${files})
  endforeach()

  # A name without a separator may be a target defined later, so it is handed to the custom
  # command as it is, which takes it for a target if there is one when the build is generated,
  # and for a file otherwise, as _corvane_check_packages() also does.
  set(depends "")
  set(depends_names "")
  foreach(item IN LISTS arg_DEPENDS)
    if(item MATCHES "[/\\\\]" OR IS_ABSOLUTE "${item}")
      cmake_path(ABSOLUTE_PATH item NORMALIZE OUTPUT_VARIABLE item)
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

  # A build tool reruns a command when a dependency is newer than the output; a file removed
  # from a directory, or added with an old time stamp, is not. This file is rewritten (and so
  # newer) exactly when the set of packed files or the way they are packed changes, once the
  # checks have passed: a configure step that failed leaves it as it was.
  list(JOIN packed_files "\n" packed_list)
  string(CONCAT call "VERIFY=${arg_VERIFY}\nMAX_SIZE=${arg_MAX_SIZE}\nOUTPUT=${output}\n"
         "INPUTS=${tool_inputs}\n${packed_list}\n")

  set(corvane "$<TARGET_FILE:corvane::corvane>")
  set(inspect "$<TARGET_FILE:corvane::inspect>")
  set(pack_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CorvanePack.cmake")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DCORVANE=${corvane}" "-DINSPECT=${inspect}"
            "-DSTAGING=${staging}" "-DOUTPUT=${output}" "-DVERIFY=${arg_VERIFY}"
            "-DMAX_SIZE=${arg_MAX_SIZE}"
            -P "${pack_script}" -- ${tool_inputs}
    DEPENDS "${corvane}" "${inspect}" "${pack_script}" ${packed_files} ${depends}
            "${staging}.inputs"
    COMMENT "Packing ${target} with corvane"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${output}")

  # The checks that need the whole project, rules made in directories added later included,
  # run once every directory has been read.
  set_target_properties(${target} PROPERTIES
    CORVANE_CALL "${call}"
    CORVANE_CALL_FILE "${staging}.inputs"
    CORVANE_INPUTS "${inputs}"
    CORVANE_INPUT_FILES "${input_files}"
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
# checks the inputs against an empty image, which every input corvane packs is missing from, so
# any other verdict is a refusal. A file that the build makes (<made_files>) is checked by its
# name alone, as an empty file of that name.
function(_corvane_check_names target made_files)
  get_target_property(inputs ${target} CORVANE_INPUTS)
  get_target_property(check_directory ${target} CORVANE_CHECK_DIRECTORY)
  set(names_directory "${check_directory}/names")
  file(REMOVE_RECURSE "${check_directory}")
  file(MAKE_DIRECTORY "${names_directory}")
  set(empty_image "${check_directory}/empty.img")
  file(TOUCH "${empty_image}")

  set(arguments "")
  set(stand_in_names "")
  set(stand_in_files "")
  foreach(input IN LISTS inputs)
    if(input IN_LIST made_files)
      # Relative, so that corvane-inspect names it as corvane would, by its name alone.
      cmake_path(GET input FILENAME name)
      if(NOT name IN_LIST stand_in_names)
        file(TOUCH "${names_directory}/${name}")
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
  execute_process(COMMAND "${inspect}" --json "${empty_image}" --against ${arguments}
                  WORKING_DIRECTORY "${names_directory}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE json ERROR_VARIABLE errors)
  file(REMOVE_RECURSE "${check_directory}")
  string(JSON count ERROR_VARIABLE json_error LENGTH "${json}" against inputs)
  if(json_error)
    message(FATAL_ERROR "corvane_add_package(${target}): ${inspect} could not check the inputs "
                        "(${status}):\n${errors}")
  endif()
  set(refusals "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      string(JSON verdict GET "${json}" against inputs ${index} verdict)
      # A node missing from an empty image is an input corvane packs; ./package.img, which it
      # never packs, can only be a stand-in named so.
      if(verdict STREQUAL "missing" OR verdict STREQUAL "output_file")
        continue()
      endif()
      string(JSON path GET "${json}" against inputs ${index} path)
      string(JSON detail GET "${json}" against inputs ${index} detail)
      list(FIND stand_in_names "${path}" stand_in)
      if(stand_in GREATER -1)
        list(GET stand_in_files ${stand_in} file)
        string(APPEND detail " (${file}, which the build makes, checked by its name)")
      endif()
      string(APPEND refusals "\n  ${detail}")
    endforeach()
  endif()
  if(NOT refusals STREQUAL "")
    message(FATAL_ERROR "corvane_add_package(${target}): corvane cannot pack every input:"
                        "${refusals}")
  endif()
endfunction()

# Fails unless corvane-inspect takes the MAX_SIZE of <target>, if it has one, as it does when the
# package is built, where it would fail only then.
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
    string(STRIP "${errors}" errors)
    message(FATAL_ERROR "corvane_add_package(${target}): MAX_SIZE ${max_size}: ${errors}")
  endif()
endfunction()

function(_corvane_check_packages)
  _corvane_list_directories("${CMAKE_SOURCE_DIR}" directories)
  get_property(targets GLOBAL PROPERTY CORVANE_PACKAGE_TARGETS)
  foreach(target IN LISTS targets)
    _corvane_check_order(${target} "${directories}" made_files)
    _corvane_check_names(${target} "${made_files}")
    _corvane_check_max_size(${target})
    # file(CONFIGURE) writes beside and renames, and only when the text differs; the one @...@
    # reference is replaced in a single pass, so no path is ever read as a reference itself.
    get_target_property(call ${target} CORVANE_CALL)
    get_target_property(call_file ${target} CORVANE_CALL_FILE)
    file(CONFIGURE OUTPUT "${call_file}" CONTENT "@call@" @ONLY)
  endforeach()
endfunction()

cmake_policy(POP)
