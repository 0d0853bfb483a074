# cmake -DINSPECT=<corvane-inspect> -DCALL=<call file> -DSTAMP=<stamp> -P CorvaneWatch.cmake
#
# The step of corvane_add_package() (see CorvaneAddPackage.cmake) that runs on every build, before
# the package is made. The package depends on STAMP, which this rewrites only when what corvane
# would pack changed since the last build: the listing of an ASSETS directory, the contents of a
# file packed, or SOURCE_DATE_EPOCH in the build's environment, set, changed or unset. A file
# added to a directory since the project was configured is checked as the configure step checks
# one; one that corvane cannot pack fails the build here, naming it and what to do, and STAMP
# stays as it was, so the build after it is removed finds nothing to do.
#
# Contents are compared by their hashes, not their time stamps: a file written twice within a
# time stamp's resolution, or replaced by an older one, is still seen.
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/CorvaneInputs.cmake")
include("${CALL}")

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(text "SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH}\n")
else()
  set(text "SOURCE_DATE_EPOCH is not set\n")
endif()

set(files "")
set(added "")
foreach(directory IN LISTS DIRECTORIES)
  if(IS_DIRECTORY "${directory}")
    string(APPEND text "directory ${directory}\n")
    _corvane_list_directory(${TARGET} "${directory}" entries problem)
    if(problem)
      message(FATAL_ERROR "${problem}")
    endif()
  else()
    # Gone since the configure step: corvane says so when it packs.
    set(entries "")
  endif()
  foreach(entry IN LISTS entries)
    if(NOT entry IN_LIST LISTED_FILES)
      list(APPEND added "${entry}")
    endif()
  endforeach()
  list(APPEND files ${entries})
endforeach()

if(added)
  _corvane_check_asset_files(${TARGET} "${added}")
  set(arguments "")
  foreach(file IN LISTS added)
    cmake_path(NATIVE_PATH file native_file)
    list(APPEND arguments "${native_file}")
  endforeach()
  _corvane_refusals(${TARGET} "${INSPECT}" "${STAGING}.check" "${arguments}" "" "" refusals)
  if(NOT refusals STREQUAL "")
    message(FATAL_ERROR "corvane_add_package(${TARGET}): corvane cannot pack every input:"
                        "${refusals}")
  endif()
endif()

# A hash tells a change, not a secret: the quickest one does.
foreach(file IN LISTS WATCHED_FILES files)
  if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
    file(MD5 "${file}" hash)
  else()
    set(hash "none")
  endif()
  string(APPEND text "${hash} ${file}\n")
endforeach()

# file(CONFIGURE) writes beside and renames, and only when the text differs.
file(CONFIGURE OUTPUT "${STAMP}" CONTENT "@text@" @ONLY)
