# What corvane_add_package() (CorvaneAddPackage.cmake) and its build steps (CorvaneWatch.cmake,
# CorvanePack.cmake) share: the call file that carries a package's inputs from the configure step
# to the build, the literal listing of an ASSETS directory, and the checks of what is packed.
# Each check that fails says what to do about it. Written for configure and script mode alike.
include_guard(GLOBAL)

# corvane takes every input whose name ends in .bin, in any letter case, for the firmware.
set(_CORVANE_FIRMWARE_PATTERN "\\.[bB][iI][nN]$")

# Sets <variable> to <value> as a bracket argument, which CMake reads back byte for byte, quotes,
# backslashes, dollars and line ends included. The line end after the opening bracket is dropped
# when it is read, so that a value beginning with one keeps it.
function(_corvane_bracket value variable)
  set(equals "=")
  while(TRUE)
    string(FIND "${value}" "]${equals}]" at)
    if(at EQUAL -1)
      break()
    endif()
    string(APPEND equals "=")
  endwhile()
  set(${variable} "[${equals}[\n${value}]${equals}]" PARENT_SCOPE)
endfunction()

# Appends `set(<name> <values>...)` to the CMake text in <variable>, each value a bracket argument;
# without values, <name> is set to nothing rather than unset.
function(_corvane_append_set variable name)
  set(values "")
  foreach(value IN LISTS ARGN)
    _corvane_bracket("${value}" quoted)
    string(APPEND values " ${quoted}")
  endforeach()
  if(values STREQUAL "")
    set(values " \"\"")
  endif()
  set(text "${${variable}}set(${name}${values}")
  set(${variable} "${text})\n" PARENT_SCOPE)
endfunction()

# Sets <variable> to the glob pattern that matches <path> itself: each character a glob would read
# as a pattern, [ ] * ?, is put in brackets of its own, where it stands for itself.
function(_corvane_literal_pattern path variable)
  string(REGEX REPLACE "([][*?])" "[\\1]" pattern "${path}")
  set(${variable} "${pattern}" PARENT_SCOPE)
endfunction()

# Sets <files> to the entries of <directory> that corvane's walk packs (those whose names do not
# begin with a dot), in the listing's order, and <problem> to the first reason the package cannot
# be made from them, or to nothing. <target> names the package in the reason.
function(_corvane_list_directory target directory files problem)
  _corvane_literal_pattern("${directory}" pattern)
  file(GLOB entries LIST_DIRECTORIES true "${pattern}/*")
  set(found "")
  set(reason "")
  # A list cannot hold a ";": the listing splits such a name, and a piece that does not begin
  # with the directory is the rest of the entry before it.
  set(entry "")
  foreach(piece IN LISTS entries ITEMS "${directory}/")
    string(FIND "${piece}" "${directory}/" at)
    if(NOT at EQUAL 0)
      string(APPEND entry ";${piece}")
      string(CONCAT reason "the ASSETS directory ${directory} holds ${entry}, whose name holds "
             "a \";\", which a CMake list cannot carry: rename it without \";\"")
      continue()
    endif()
    if(NOT entry STREQUAL "")
      cmake_path(GET entry FILENAME name)
      if(NOT name MATCHES "^\\.")
        list(APPEND found "${entry}")
      endif()
    endif()
    set(entry "${piece}")
  endforeach()
  if(reason STREQUAL "")
    foreach(entry IN LISTS found)
      if(IS_DIRECTORY "${entry}")
        string(CONCAT reason "the ASSETS directory ${directory} holds the subdirectory ${entry}, "
               "which corvane cannot pack, as it enters a directory one level deep only: give "
               "it as an ASSETS entry of its own")
        break()
      endif()
    endforeach()
  endif()
  if(NOT reason STREQUAL "")
    string(PREPEND reason "corvane_add_package(${target}): ")
  endif()
  set(${files} "${found}" PARENT_SCOPE)
  set(${problem} "${reason}" PARENT_SCOPE)
endfunction()

# Sets <problem> to why <file>, an asset, cannot be packed as one because of its name alone.
function(_corvane_check_asset_name target file problem)
  set(reason "")
  if(file MATCHES "${_CORVANE_FIRMWARE_PATTERN}")
    string(CONCAT reason "corvane_add_package(${target}): the asset ${file} ends in .bin, so "
           "corvane would pack it as the firmware: rename it, or give it as FIRMWARE")
  endif()
  set(${problem} "${reason}" PARENT_SCOPE)
endfunction()

# Warns when the node name of <file> is not ASCII: corvane stores a name's bytes in the platform's
# encoding, so such a node is named otherwise by a package made on another platform.
function(_corvane_warn_unless_ascii target file)
  cmake_path(GET file FILENAME name)
  string(HEX "${name}" hex)
  # A byte from 0x80 up, found at a byte boundary of the hexadecimal text.
  if(hex MATCHES "^([0-9a-f][0-9a-f])*[89a-f]")
    message(WARNING "corvane_add_package(${target}): the node name of ${file} is not ASCII. "
                    "corvane packs names in the platform's encoding, UTF-8 on Linux and the ANSI "
                    "code page on Windows, so the package differs between them; rename it in "
                    "ASCII for the same package on both")
  endif()
endfunction()

# Stops the configure (or the build) at the first of <files>, assets, that cannot be packed as one
# because of its name, and warns of each whose node name is not ASCII.
function(_corvane_check_asset_files target files)
  foreach(file IN LISTS files)
    _corvane_check_asset_name(${target} "${file}" problem)
    if(problem)
      message(FATAL_ERROR "${problem}")
    endif()
    _corvane_warn_unless_ascii(${target} "${file}")
  endforeach()
endfunction()

# Sets <refusals> to corvane's reasons for refusing any of <arguments>, each on a line of its own
# with what to do, or to nothing: corvane-inspect <inspect> checks them against an empty image in
# <check_directory>, which every input corvane packs is missing from, so any other verdict is a
# refusal. <stand_in_names> and <stand_in_files> name the arguments that stand in for a file the
# build makes, an empty file of its name in <check_directory>/names, where corvane-inspect runs.
function(_corvane_refusals target inspect check_directory arguments stand_in_names stand_in_files
                           refusals)
  set(empty_image "${check_directory}/empty.img")
  file(MAKE_DIRECTORY "${check_directory}/names")
  file(TOUCH "${empty_image}")
  execute_process(COMMAND "${inspect}" --json "${empty_image}" --against ${arguments}
                  WORKING_DIRECTORY "${check_directory}/names"
                  RESULT_VARIABLE status OUTPUT_VARIABLE json ERROR_VARIABLE errors)
  file(REMOVE_RECURSE "${check_directory}")
  string(JSON count ERROR_VARIABLE json_error LENGTH "${json}" against inputs)
  if(json_error)
    message(FATAL_ERROR "corvane_add_package(${target}): ${inspect} could not check the inputs "
                        "(${status}):\n${errors}")
  endif()
  set(text "")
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
      if(detail MATCHES "name longer than 15 characters")
        string(APPEND detail ": rename it to at most 15 characters")
      endif()
      string(APPEND text "\n  ${detail}")
    endforeach()
  endif()
  set(${refusals} "${text}" PARENT_SCOPE)
endfunction()
