# cmake -DCASE=install -DBUILD_DIR=<build> -DPREFIX=<prefix> -P consumer_test.cmake
# cmake -DCASE=<case> -DPREFIX=<prefix> -DSCRATCH=<folder> -DGENERATOR=<generator>
#       -DEXAMPLES=<examples folder> -P consumer_test.cmake
#
# One case of the end-to-end tests of corvane's CMake package (see CMakeLists.txt beside this
# file). A case fails with a message naming what differed.
cmake_minimum_required(VERSION 3.25)

if(GENERATOR STREQUAL "Ninja")
  find_program(ninja NAMES ninja ninja-build)
  if(NOT ninja)
    message("not tested: ninja is not installed (Debian: ninja-build)")
    return()
  endif()
endif()

set(corvane "${PREFIX}/bin/corvane")
set(inspect "${PREFIX}/bin/corvane-inspect")
# A case that packs firmware sets SOURCE_DATE_EPOCH for itself; nothing may leak in from the
# environment that runs the tests.
unset(ENV{SOURCE_DATE_EPOCH})

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# Writes <content> to <file>, beside and then renamed, so that no reader sees it half-written.
function(write_file file content)
  file(CONFIGURE OUTPUT "${file}" CONTENT "@content@" @ONLY)
endfunction()

# Starts the folder of this case afresh.
function(start_scratch)
  file(REMOVE_RECURSE "${SCRATCH}")
  file(MAKE_DIRECTORY "${SCRATCH}")
endfunction()

# Makes the consumer project <name> in SCRATCH/<name>: its CMakeLists.txt finds corvane and then
# runs <calls>. Sets consumer_source and consumer_binary.
function(write_consumer name calls)
  set(source "${SCRATCH}/${name}")
  write_file("${source}/CMakeLists.txt"
             "cmake_minimum_required(VERSION 3.20)\nproject(${name} NONE)\n${calls}\n")
  set(consumer_source "${source}" PARENT_SCOPE)
  set(consumer_binary "${source}/build" PARENT_SCOPE)
endfunction()

# Configures the consumer project against the corvane installed in <prefix>, without
# SOURCE_DATE_EPOCH whatever the case sets for its builds. Sets consumer_status and
# consumer_output (standard output and error together).
function(configure_consumer source binary prefix)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=SOURCE_DATE_EPOCH
            "${CMAKE_COMMAND}" -S "${source}" -B "${binary}" -G "${GENERATOR}"
            "-DCMAKE_PREFIX_PATH=${prefix}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(consumer_status "${status}" PARENT_SCOPE)
  set(consumer_output "${output}" PARENT_SCOPE)
endfunction()

# Builds the consumer project. Sets consumer_status and consumer_output.
function(build_consumer binary)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${binary}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(consumer_status "${status}" PARENT_SCOPE)
  set(consumer_output "${output}" PARENT_SCOPE)
endfunction()

function(expect_configured what)
  configure_consumer("${consumer_source}" "${consumer_binary}" "${PREFIX}")
  if(NOT consumer_status EQUAL 0)
    fail("${what}: configuring the consumer failed (${consumer_status}):\n${consumer_output}")
  endif()
endfunction()

# Sets <variable> to the lines of the build output <output> that begin with "Packed ".
function(packed_lines output variable)
  string(REGEX MATCHALL "(^|\n)Packed [^\n]*" lines "${output}")
  list(TRANSFORM lines STRIP)
  set(${variable} "${lines}" PARENT_SCOPE)
endfunction()

# Fails unless the failed build just run left <image> as it was (<before>, its bytes in hex) and
# did not say that it packed it.
function(expect_left_alone what image before)
  packed_lines("${consumer_output}" packed)
  if(packed)
    fail("${what}: the failed build says \"${packed}\"")
  endif()
  file(READ "${image}" after HEX)
  if(NOT after STREQUAL before)
    fail("${what}: the failed build replaced ${image}")
  endif()
endfunction()

# Builds and fails unless the build succeeded and packed <image> (<ran> TRUE) or left it alone
# (FALSE). A build that packs says so in one line, and shows nothing of corvane's own report.
function(expect_built what ran image)
  build_consumer("${consumer_binary}")
  if(NOT consumer_status EQUAL 0)
    fail("${what}: the build failed (${consumer_status}):\n${consumer_output}")
  endif()
  text_contains("${consumer_output}" "Creating output file package.img" report_shown)
  if(report_shown)
    fail("${what}: corvane's report is in the output of a good build:\n${consumer_output}")
  endif()
  packed_lines("${consumer_output}" packed)
  if(ran)
    read_node_names("${image}" names)
    list(LENGTH names count)
    file(SIZE "${image}" size)
    set(expected "Packed ${image}: ${count} nodes, ${size} bytes")
    if(count EQUAL 1)
      set(expected "Packed ${image}: 1 node, ${size} bytes")
    endif()
    if(NOT packed STREQUAL expected)
      fail("${what}: expected the one line \"${expected}\", the build printed:\n"
           "${consumer_output}")
    endif()
  elseif(packed)
    fail("${what}: corvane ran, but nothing it packs had changed:\n${consumer_output}")
  endif()
  set(consumer_output "${consumer_output}" PARENT_SCOPE)
endfunction()

# Splits the table row "<first>|<second>" into the variables <first> and <second>.
function(split_row row first second)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 value)
  set(${first} "${value}" PARENT_SCOPE)
  list(GET row 1 value)
  set(${second} "${value}" PARENT_SCOPE)
endfunction()

# Sets <variable> to whether <text> holds <part>.
function(text_contains text part variable)
  string(FIND "${text}" "${part}" at)
  if(at EQUAL -1)
    set(${variable} FALSE PARENT_SCOPE)
  else()
    set(${variable} TRUE PARENT_SCOPE)
  endif()
endfunction()

# Sets <variable> to whether CMake's message <output> says <text>. CMake wraps its messages
# wherever the line grows too long, so both are compared with every run of blanks and line
# ends taken as one space.
function(cmake_message_says output text variable)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  string(REGEX REPLACE "[ \n]+" " " text "${text}")
  text_contains("${output}" "${text}" says)
  set(${variable} ${says} PARENT_SCOPE)
endfunction()

# Lets the clock pass the time stamp of what was just built, so that a file changed now is newer
# than it even on a file system whose time stamps are coarse.
function(let_time_pass)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 0.1)
endfunction()

# Runs corvane itself on <inputs> in SCRATCH/direct: what corvane_add_package() must produce.
function(pack_directly)
  set(directory "${SCRATCH}/direct")
  file(REMOVE_RECURSE "${directory}")
  file(MAKE_DIRECTORY "${directory}")
  execute_process(COMMAND "${corvane}" ${ARGN} WORKING_DIRECTORY "${directory}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output)
  if(NOT status EQUAL 0 OR NOT EXISTS "${directory}/package.img")
    fail("corvane ${ARGN} failed (${status}):\n${output}")
  endif()
endfunction()

# Fails unless the package image <actual> holds exactly the bytes corvane writes for <inputs>.
# A case with a firmware image sets SOURCE_DATE_EPOCH for its builds, so the key is fixed.
function(expect_package what actual)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "INPUTS")
  if(NOT EXISTS "${actual}")
    fail("${what}: ${actual} was not made")
  endif()
  pack_directly(${arg_INPUTS})
  file(READ "${actual}" actual_hex HEX)
  file(READ "${SCRATCH}/direct/package.img" expected_hex HEX)
  if(NOT actual_hex STREQUAL expected_hex)
    fail("${what}: ${actual} differs from what corvane ${arg_INPUTS} writes")
  endif()
endfunction()

# Sets <variable> to the node names of the package image <image>, in image order.
function(read_node_names image variable)
  execute_process(COMMAND "${inspect}" --json "${image}" OUTPUT_VARIABLE json
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("corvane-inspect finds ${image} invalid (${status})")
  endif()
  string(JSON count GET "${json}" node_count)
  set(names "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      string(JSON name GET "${json}" nodes ${index} name)
      list(APPEND names "${name}")
    endforeach()
  endif()
  set(${variable} "${names}" PARENT_SCOPE)
endfunction()

# The example's firmware and assets, a dot file the walk must leave out, and a single file.
function(make_device_inputs source)
  file(COPY "${EXAMPLES}/app.bin" "${EXAMPLES}/assets" DESTINATION "${source}")
  write_file("${source}/assets/.notes" "not for the device\n")
  write_file("${source}/extra.txt" "region=eu\n")
endfunction()

# ---------------------------------------------------------------------------------------------

# Installs the build into PREFIX, as `cmake --install` does for a user, and checks what is there.
function(case_install)
  file(REMOVE_RECURSE "${PREFIX}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    fail("cmake --install failed (${status}):\n${output}")
  endif()
  foreach(file IN ITEMS bin/corvane bin/corvane-inspect
                        lib/cmake/corvane/corvaneConfig.cmake
                        lib/cmake/corvane/corvaneConfigVersion.cmake
                        lib/cmake/corvane/CorvaneAddPackage.cmake
                        lib/cmake/corvane/CorvaneInputs.cmake
                        lib/cmake/corvane/CorvaneWatch.cmake
                        lib/cmake/corvane/CorvanePack.cmake
                        share/man/man1/corvane.1.gz share/man/man1/corvane-inspect.1.gz
                        share/man/man5/corvane-package.5.gz
                        share/doc/corvane/README.md share/doc/corvane/LICENSE
                        share/doc/corvane/CHANGELOG.md)
    if(NOT EXISTS "${PREFIX}/${file}")
      fail("cmake --install did not install ${file}")
    endif()
  endforeach()
  # These belong to the .deb alone.
  foreach(file IN ITEMS share/doc/corvane/copyright share/doc/corvane/changelog.Debian.gz
                        share/doc/corvane/changelog.gz share/lintian)
    if(EXISTS "${PREFIX}/${file}")
      fail("cmake --install installed ${file}, which only the .deb holds")
    endif()
  endforeach()
endfunction()

# find_package(corvane): the version check, the imported executables, an installation moved
# elsewhere, and one that lacks a tool.
function(case_find_package)
  start_scratch()
  set(report [[
get_target_property(corvane_location corvane::corvane IMPORTED_LOCATION)
get_target_property(inspect_location corvane::inspect IMPORTED_LOCATION)
message(STATUS "corvane::corvane=${corvane_location}")
message(STATUS "corvane::inspect=${inspect_location}")]])
  # request | found
  set(requests
    "find_package(corvane 2.2 REQUIRED)|TRUE"
    "find_package(corvane 2 REQUIRED)|TRUE"
    "find_package(corvane 2.2 EXACT REQUIRED)|TRUE"
    "find_package(corvane 2.3 REQUIRED)|FALSE"
    "find_package(corvane 3 REQUIRED)|FALSE"
    # A firmware project cross-compiled for a 32-bit device still runs the host's tools.
    "set(CMAKE_SIZEOF_VOID_P 4)\nfind_package(corvane 2.2 REQUIRED)|TRUE")
  set(index 0)
  foreach(entry IN LISTS requests)
    split_row("${entry}" request found)
    math(EXPR index "${index} + 1")
    write_consumer(request${index} "${request}\n${report}")
    configure_consumer("${consumer_source}" "${consumer_binary}" "${PREFIX}")
    if(found AND NOT consumer_status EQUAL 0)
      fail("${request}: not found:\n${consumer_output}")
    elseif(NOT found AND consumer_status EQUAL 0)
      fail("${request}: the installed corvane was accepted")
    endif()
    if(found)
      foreach(tool IN ITEMS "corvane::corvane=${corvane}" "corvane::inspect=${inspect}")
        text_contains("${consumer_output}" "${tool}\n" reported)
        if(NOT reported)
          fail("${request}: expected ${tool}, the configure step printed:\n${consumer_output}")
        endif()
      endforeach()
    endif()
  endforeach()

  # An unpacked archive is used wherever it lies: every path is taken relative to the package.
  set(moved "${SCRATCH}/moved prefix")
  file(COPY "${PREFIX}/" DESTINATION "${moved}")
  write_consumer(moved "find_package(corvane 2.2 REQUIRED)\n${report}")
  configure_consumer("${consumer_source}" "${consumer_binary}" "${moved}")
  text_contains("${consumer_output}" "corvane::inspect=${moved}/bin/corvane-inspect\n" reported)
  if(NOT consumer_status EQUAL 0 OR NOT reported)
    fail("an installation moved to ${moved} is not used from there:\n${consumer_output}")
  endif()

  set(broken "${SCRATCH}/broken prefix")
  file(COPY "${PREFIX}/" DESTINATION "${broken}")
  file(REMOVE "${broken}/bin/corvane-inspect")
  write_consumer(broken "find_package(corvane 2.2 REQUIRED)")
  configure_consumer("${consumer_source}" "${consumer_binary}" "${broken}")
  cmake_message_says("${consumer_output}"
                     "${broken}/bin/corvane-inspect is missing from this installation" says)
  if(consumer_status EQUAL 0 OR NOT says)
    fail("an installation without corvane-inspect is accepted:\n${consumer_output}")
  endif()
endfunction()

# Calls that cannot make a correct package fail when the project is configured.
function(case_configure_errors)
  start_scratch()
  # call | what the configure step must say
  set(calls
    "corvane_add_package(p FIRMWARE app.bin)|OUTPUT <file> is required"
    "corvane_add_package(p OUTPUT p.img)|give FIRMWARE or ASSETS, or both"
    "corvane_add_package(p SIGNED OUTPUT p.img ASSETS plain.txt)|unknown arguments SIGNED"
    "corvane_add_package(p VERIFY NO_VERIFY OUTPUT p.img ASSETS plain.txt)|give VERIFY or NO_VERIFY, not both"
    # corvane would pack these in the wrong role without a word.
    "corvane_add_package(p OUTPUT p.img FIRMWARE plain.txt)|must end in .bin"
    "corvane_add_package(p OUTPUT p.img FIRMWARE with_firmware.bin)|FIRMWARE @SOURCE@/with_firmware.bin is a directory: give the firmware image's file"
    "corvane_add_package(p OUTPUT p.img ASSETS second.BIN)|the asset @SOURCE@/second.BIN ends in .bin, so corvane would pack it as the firmware: rename it, or give it as FIRMWARE"
    "corvane_add_package(p OUTPUT p.img ASSETS with_firmware.bin)|with_firmware.bin/app.Bin ends in .bin, so corvane would pack it as the firmware: rename it, or give it as FIRMWARE"
    # corvane would refuse these; the configure step names them, with corvane's reason.
    "corvane_add_package(p OUTPUT p.img ASSETS plain.txt averyveryverylongname.txt)|input @SOURCE@/averyveryverylongname.txt: refused by corvane: Can NOT pack @SOURCE@/averyveryverylongname.txt: name longer than 15 characters !: rename it to at most 15 characters"
    "corvane_add_package(p OUTPUT p.img ASSETS with_subdirectory)|the ASSETS directory @SOURCE@/with_subdirectory holds the subdirectory @SOURCE@/with_subdirectory/sub, which corvane cannot pack, as it enters a directory one level deep only: give it as an ASSETS entry of its own"
    "add_custom_command(OUTPUT averyveryverylongname.txt COMMAND \${CMAKE_COMMAND} -E touch averyveryverylongname.txt)\ncorvane_add_package(p OUTPUT p.img ASSETS \${CMAKE_CURRENT_BINARY_DIR}/averyveryverylongname.txt)|Can NOT pack averyveryverylongname.txt: name longer than 15 characters ! (@BINARY@/averyveryverylongname.txt, which the build makes, checked by its name): rename it to at most 15 characters"
    # The build could not order these.
    "corvane_add_package(p OUTPUT p.img ASSETS missing.txt)|the input @SOURCE@/missing.txt does not exist, and no rule of the project makes it"
    "corvane_add_package(p OUTPUT p.img ASSETS plain.txt DEPENDS no_such_target)|DEPENDS no_such_target names no target and no file, and no rule of the project makes it"
    # A size corvane-inspect does not take fails here, not in the build, in one line.
    "corvane_add_package(p OUTPUT p.img ASSETS plain.txt MAX_SIZE)|MAX_SIZE needs a size in bytes"
    "corvane_add_package(p OUTPUT p.img ASSETS plain.txt MAX_SIZE 960KB)|corvane_add_package(p): MAX_SIZE 960KB: expected a number of bytes, optionally followed by K, M or G\n"
    # An empty value, as a variable that is not set gives, would turn a check off or pack the
    # whole source directory.
    "corvane_add_package(p OUTPUT p.img ASSETS plain.txt MAX_SIZE \"\${DEVICE_BYTES}\")|MAX_SIZE is given an empty value, as a variable that is not set gives: give it a size in bytes, or leave MAX_SIZE out"
    "corvane_add_package(p OUTPUT p.img FIRMWARE \"\${APP_BIN}\" ASSETS plain.txt)|FIRMWARE is given an empty value"
    "corvane_add_package(p OUTPUT p.img ASSETS plain.txt \"\${MORE_ASSETS}\")|ASSETS is given an empty value"
    "corvane_add_package(p OUTPUT p.img ASSETS plain.txt DEPENDS \"\")|DEPENDS is given an empty value"
    "corvane_add_package(p OUTPUT \"\" ASSETS plain.txt)|OUTPUT is given an empty value")
  set(index 0)
  foreach(entry IN LISTS calls)
    split_row("${entry}" call message)
    math(EXPR index "${index} + 1")
    write_consumer(call${index} "find_package(corvane 2.2 REQUIRED)\n${call}")
    string(REPLACE "@SOURCE@" "${consumer_source}" message "${message}")
    string(REPLACE "@BINARY@" "${consumer_binary}" message "${message}")
    string(REPLACE "@GENERATOR@" "${GENERATOR}" message "${message}")
    foreach(file IN ITEMS app.bin plain.txt second.BIN with_firmware.bin/app.Bin
                          with_firmware.bin/a.txt
                          averyveryverylongname.txt with_subdirectory/a.txt
                          with_subdirectory/sub/b.txt)
      write_file("${consumer_source}/${file}" "${file}\n")
    endforeach()
    configure_consumer("${consumer_source}" "${consumer_binary}" "${PREFIX}")
    cmake_message_says("${consumer_output}" "${message}" says)
    # corvane-inspect's usage block says nothing about the call.
    text_contains("${consumer_output}" "usage:" usage)
    if(consumer_status EQUAL 0 OR NOT says OR usage)
      fail("${call}: expected the configure step to fail with \"${message}\" alone, it printed "
           "(status ${consumer_status}):\n${consumer_output}")
    endif()
  endforeach()
endfunction()

# A package of a firmware image, a directory of assets and a single file, kept up to date.
function(case_good_package)
  start_scratch()
  # This case updates corvane: an installation of its own, so that the other cases, which run
  # beside it and find their packages up to date, never see it change.
  file(COPY "${PREFIX}/" DESTINATION "${SCRATCH}/prefix")
  set(PREFIX "${SCRATCH}/prefix")
  set(corvane "${PREFIX}/bin/corvane")
  set(inspect "${PREFIX}/bin/corvane-inspect")
  # Taken from the build's environment, not the configure step's (configure_consumer unsets it).
  # Far from today's date, so a key drawn from the clock cannot match by chance.
  set(ENV{SOURCE_DATE_EPOCH} 1500000000)

  write_consumer(device [[
find_package(corvane 2.2 REQUIRED)
corvane_add_package(device_package OUTPUT images/device.img
                    FIRMWARE app.bin ASSETS assets extra.txt)]])
  set(source "${consumer_source}")
  make_device_inputs("${source}")
  # Made now, moved into the assets later: a new file whose time stamp is older than the package.
  write_file("${source}/later.txt" "added later\n")
  set(output "${consumer_binary}/images/device.img")
  set(inputs "${source}/app.bin" "${source}/assets" "${source}/extra.txt")

  expect_configured("first build")
  expect_built("first build" TRUE "${output}")
  expect_package("first build" "${output}" INPUTS ${inputs})
  read_node_names("${output}" names)
  if(NOT names STREQUAL "upgrade;config.txt;logo.raw;strings.txt;extra.txt")
    fail("first build: nodes ${names}")
  endif()
  # corvane wrote package.img in the staging folder, and it was moved from there.
  file(GLOB_RECURSE left_behind "${consumer_binary}/package.img")
  if(left_behind)
    fail("first build: package.img left behind in ${left_behind}")
  endif()

  # change | whether corvane must run again
  set(changes
    "nothing changed|FALSE"
    "a file of the assets directory changes|TRUE"
    "a dot file of the assets directory changes|FALSE"
    "the firmware changes|TRUE"
    "the single asset file changes|TRUE"
    "an older file is moved into the assets directory|TRUE"
    "a file added since the configure step changes|TRUE"
    "a file is written again with the same bytes|FALSE"
    "a file is removed from the assets directory|TRUE"
    "a dot file is added to the assets directory|FALSE"
    "corvane is updated|TRUE"
    # Only the build's environment changes: a reproducible build must not keep a package dated
    # otherwise.
    "SOURCE_DATE_EPOCH changes|TRUE"
    "SOURCE_DATE_EPOCH is unset|TRUE"
    "nothing changed, SOURCE_DATE_EPOCH still unset|FALSE"
    "SOURCE_DATE_EPOCH is set again|TRUE")
  foreach(entry IN LISTS changes)
    split_row("${entry}" change rebuilds)
    file(READ "${output}" before HEX)
    let_time_pass()
    if(change STREQUAL "a file of the assets directory changes")
      file(APPEND "${source}/assets/config.txt" "volume=7\n")
    elseif(change STREQUAL "a dot file of the assets directory changes")
      file(APPEND "${source}/assets/.notes" "still not for the device\n")
    elseif(change STREQUAL "the firmware changes")
      file(APPEND "${source}/app.bin" "more code")
    elseif(change STREQUAL "the single asset file changes")
      write_file("${source}/extra.txt" "region=us\n")
    elseif(change STREQUAL "an older file is moved into the assets directory")
      file(RENAME "${source}/later.txt" "${source}/assets/later.txt")
    elseif(change STREQUAL "a file added since the configure step changes")
      file(APPEND "${source}/assets/later.txt" "and changed\n")
    elseif(change STREQUAL "a file is written again with the same bytes")
      file(READ "${source}/assets/strings.txt" bytes)
      file(WRITE "${source}/assets/strings.txt" "${bytes}")
    elseif(change STREQUAL "a file is removed from the assets directory")
      file(REMOVE "${source}/assets/logo.raw")
    elseif(change STREQUAL "a dot file is added to the assets directory")
      write_file("${source}/assets/.cache" "ignored\n")
    elseif(change STREQUAL "corvane is updated")
      file(TOUCH "${corvane}")
    elseif(change STREQUAL "SOURCE_DATE_EPOCH changes")
      set(ENV{SOURCE_DATE_EPOCH} 1600000000)
    elseif(change STREQUAL "SOURCE_DATE_EPOCH is unset")
      unset(ENV{SOURCE_DATE_EPOCH})
    elseif(change STREQUAL "SOURCE_DATE_EPOCH is set again")
      set(ENV{SOURCE_DATE_EPOCH} 1500000000)
    endif()
    expect_built("${change}" ${rebuilds} "${output}")
    # Without SOURCE_DATE_EPOCH the key comes from the clock, so only the nodes can be compared.
    if(rebuilds AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
      read_node_names("${output}" names)
      if(NOT names STREQUAL "upgrade;config.txt;later.txt;strings.txt;extra.txt")
        fail("${change}: nodes ${names}")
      endif()
    elseif(rebuilds)
      expect_package("${change}" "${output}" INPUTS ${inputs})
    else()
      file(READ "${output}" after HEX)
      if(NOT after STREQUAL before)
        fail("${change}: ${output} changed")
      endif()
    endif()
  endforeach()
  read_node_names("${output}" names)
  if(NOT names STREQUAL "upgrade;config.txt;later.txt;strings.txt;extra.txt")
    fail("after the changes: nodes ${names}")
  endif()
endfunction()

# Makes the firmware of the consumer's source folder <source> too big for the bootloader, by one
# byte, and sets <variable> to corvane's message about it.
function(make_firmware_too_big source variable)
  file(REMOVE "${source}/app.bin")
  string(REPEAT "f" 126977 too_big)
  write_file("${source}/app.bin" "${too_big}")
  set(${variable} "Firmware is too big for bootloader (126977B - 126976B = 1B) !" PARENT_SCOPE)
endfunction()

# Fails unless the build output holds every one of the given texts.
function(expect_output what)
  foreach(text IN LISTS ARGN)
    text_contains("${consumer_output}" "${text}" shown)
    if(NOT shown)
      fail("${what}: \"${text}\" is not in the build output:\n${consumer_output}")
    endif()
  endforeach()
endfunction()

# Fails unless the build just run failed, saying <reason>, and left <image> as it was (<before>).
function(expect_failed what image before reason)
  if(consumer_status EQUAL 0)
    fail("${what}: the build succeeded:\n${consumer_output}")
  endif()
  cmake_message_says("${consumer_output}" "${reason}" says)
  if(NOT says)
    fail("${what}: \"${reason}\" is not in the build output:\n${consumer_output}")
  endif()
  expect_left_alone("${what}" "${image}" "${before}")
endfunction()

# Writes the consumer project <name> whose package, made with <verify>, packs the firmware, the
# assets and made.txt, which the build makes by running make.cmake, and its inputs. Sets
# consumer_source, consumer_binary and consumer_output_image.
function(write_verify_consumer name verify)
  write_consumer(${name} "
add_custom_command(OUTPUT made.txt COMMAND \${CMAKE_COMMAND} -P \${CMAKE_SOURCE_DIR}/make.cmake
                   DEPENDS \${CMAKE_SOURCE_DIR}/make.cmake)
find_package(corvane 2.2 REQUIRED)
corvane_add_package(package OUTPUT package.img FIRMWARE app.bin
                    ASSETS assets \${CMAKE_BINARY_DIR}/made.txt ${verify})")
  make_device_inputs("${consumer_source}")
  write_file("${consumer_source}/make.cmake" "file(WRITE made.txt \"made\\n\")\n")
  set(consumer_source "${consumer_source}" PARENT_SCOPE)
  set(consumer_binary "${consumer_binary}" PARENT_SCOPE)
  set(consumer_output_image "${consumer_binary}/package.img" PARENT_SCOPE)
endfunction()

# Makes the rule of the consumer project <source> that makes made.txt leave it out: an input that
# corvane cannot pack, which the configure step, checking its name alone, lets through.
function(make_made_asset_missing source)
  write_file("${source}/make.cmake" "file(REMOVE made.txt)\n")
endfunction()

# corvane skips an input it cannot pack and still exits 0: with NO_VERIFY the build goes on and
# the package replaces OUTPUT, but corvane-inspect's difference, with corvane's reason, is in the
# build output for all to see. A package without its FIRMWARE never replaces OUTPUT, NO_VERIFY or
# not. (An input refused when the project is configured fails there.)
function(case_skipped_input)
  start_scratch()
  set(ENV{SOURCE_DATE_EPOCH} 1500000000)
  write_verify_consumer(skipped NO_VERIFY)
  set(source "${consumer_source}")
  set(output "${consumer_output_image}")
  expect_configured("the good package")
  expect_built("the good package" TRUE "${output}")

  let_time_pass()
  make_made_asset_missing("${source}")
  expect_built("a made asset corvane cannot pack, with NO_VERIFY" TRUE "${output}")
  expect_output("a made asset corvane cannot pack, with NO_VERIFY"
    "corvane-inspect: input ${consumer_binary}/made.txt: refused by corvane: Can NOT stat"
    "${output} differs from its inputs as corvane-inspect says above; NO_VERIFY lets it through\n")
  read_node_names("${output}" names)
  if(NOT names STREQUAL "upgrade;config.txt;logo.raw;strings.txt")
    fail("a made asset corvane cannot pack, with NO_VERIFY: nodes ${names}")
  endif()
  file(READ "${output}" good HEX)

  let_time_pass()
  make_firmware_too_big("${source}" message)
  build_consumer("${consumer_binary}")
  expect_output("a firmware image too big, with NO_VERIFY"
    "corvane-inspect: input ${source}/app.bin: refused by corvane: ${message}\n")
  expect_failed("a firmware image too big, with NO_VERIFY" "${output}" "${good}"
    "the package lacks the FIRMWARE ${source}/app.bin, as corvane-inspect says above, which NO_VERIFY does not let through; ${output} was left as it was")
endfunction()

# By default, and with VERIFY, a package that lacks one of its inputs fails the build, with
# corvane's whole report and corvane-inspect's difference in the build output, and the earlier
# package stays as it was.
function(case_verify)
  start_scratch()
  set(ENV{SOURCE_DATE_EPOCH} 1500000000)
  foreach(verify IN ITEMS "" VERIFY)
    write_verify_consumer(verified${verify} "${verify}")
    set(what "with \"${verify}\"")
    set(source "${consumer_source}")
    set(output "${consumer_output_image}")
    expect_configured("${what}: the good package")
    expect_built("${what}: the good package" TRUE "${output}")
    expect_package("${what}: the good package" "${output}"
                   INPUTS "${source}/app.bin" "${source}/assets" "${consumer_binary}/made.txt")
    file(READ "${output}" good HEX)

    let_time_pass()
    make_firmware_too_big("${source}" message)
    build_consumer("${consumer_binary}")
    expect_output("${what}: a firmware image too big"
      # corvane's report, from its first line to its last
      "corvane 2.2\n" "\n${message}\n" "File strings.txt ...\n" "\nDone.\n"
      "corvane-inspect: input ${source}/app.bin: refused by corvane: ${message}\n")
    expect_failed("${what}: a firmware image too big" "${output}" "${good}"
      "the package does not hold exactly its inputs, as corvane-inspect says above; ${output} was left as it was. Mend or remove what corvane refuses, or give NO_VERIFY to let such a package through")

    file(REMOVE "${source}/app.bin")
    file(COPY_FILE "${EXAMPLES}/app.bin" "${source}/app.bin")
    make_made_asset_missing("${source}")
    build_consumer("${consumer_binary}")
    expect_output("${what}: a made asset corvane cannot pack"
      "corvane-inspect: input ${consumer_binary}/made.txt: refused by corvane: Can NOT stat")
    expect_failed("${what}: a made asset corvane cannot pack" "${output}" "${good}"
      "the package does not hold exactly its inputs")
  endforeach()
endfunction()

# An ASSETS directory that gains what corvane cannot pack after a good build: the next build lists
# it again, checks what was added as the configure step would, and fails, naming it and what to
# do; OUTPUT stays as it was. Once it is gone, the build passes without packing again. A directory
# whose name begins with a dot is left out, as corvane leaves it out. A name that is not ASCII is
# packed, with a warning.
function(case_added_later)
  start_scratch()
  write_consumer(later [[
find_package(corvane 2.2 REQUIRED)
corvane_add_package(later_package OUTPUT later.img ASSETS assets)]])
  set(source "${consumer_source}")
  make_device_inputs("${source}")
  set(output "${consumer_binary}/later.img")
  expect_configured("the good package")
  expect_built("the good package" TRUE "${output}")
  file(READ "${output}" good HEX)

  # added | what the build must say
  set(additions
    "sub/|the ASSETS directory ${source}/assets holds the subdirectory ${source}/assets/sub, which corvane cannot pack, as it enters a directory one level deep only: give it as an ASSETS entry of its own"
    "averyveryverylongname.txt|Can NOT pack ${source}/assets/averyveryverylongname.txt: name longer than 15 characters !: rename it to at most 15 characters"
    "font.Bin|the asset ${source}/assets/font.Bin ends in .bin, so corvane would pack it as the firmware: rename it, or give it as FIRMWARE"
    ".cache/|")
  foreach(entry IN LISTS additions)
    split_row("${entry}" added message)
    set(path "${source}/assets/${added}")
    if(added MATCHES "/$")
      file(MAKE_DIRECTORY "${path}")
    else()
      write_file("${path}" "added\n")
    endif()
    if(message STREQUAL "")
      expect_built("${added} added" FALSE "${output}")
    else()
      build_consumer("${consumer_binary}")
      cmake_message_says("${consumer_output}" "${message}" says)
      if(consumer_status EQUAL 0 OR NOT says)
        fail("${added} added: expected the build to fail with \"${message}\", it printed "
             "(status ${consumer_status}):\n${consumer_output}")
      endif()
      expect_left_alone("${added} added" "${output}" "${good}")
      file(REMOVE_RECURSE "${path}")
      expect_built("${added} removed again" FALSE "${output}")
    endif()
  endforeach()

  write_file("${source}/assets/größe.txt" "added\n")
  expect_built("größe.txt added" TRUE "${output}")
  cmake_message_says("${consumer_output}" "corvane_add_package(later_package): the node name of ${source}/assets/größe.txt is not ASCII. corvane packs names in the platform's encoding, UTF-8 on Linux and the ANSI code page on Windows, so the package differs between them; rename it in ASCII for the same package on both" says)
  if(NOT says)
    fail("größe.txt added: no warning that its name is not ASCII:\n${consumer_output}")
  endif()
  read_node_names("${output}" names)
  # The listing shows the name's bytes beyond ASCII escaped.
  if(NOT names STREQUAL "config.txt;gr\\xc3\\xb6\\xc3\\x9fe.txt;logo.raw;strings.txt")
    fail("größe.txt added: nodes ${names}")
  endif()
endfunction()

# Writes the consumer project <name> whose firmware the build makes, by copying app.code, in the
# way <layout> says, and sets consumer_source, consumer_binary and consumer_firmware.
function(write_firmware_consumer name layout)
  set(subdirectory_rule [[
add_custom_command(OUTPUT app.bin
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/app.code app.bin
                   DEPENDS ${CMAKE_SOURCE_DIR}/app.code)
add_custom_target(app_bin DEPENDS app.bin)]])
  set(package "find_package(corvane 2.2 REQUIRED)\ncorvane_add_package(device_package OUTPUT device.img FIRMWARE \${CMAKE_BINARY_DIR}/app/app.bin ASSETS assets MAX_SIZE 960K")
  set(subdirectory "")
  if(layout STREQUAL "a rule in a subdirectory, DEPENDS its target")
    # The target is defined after the call, and built only because the package needs it.
    set(calls "${package} DEPENDS app_bin version.txt)\nadd_subdirectory(app)")
    set(subdirectory "${subdirectory_rule}")
  elseif(layout STREQUAL "a target's byproduct in a subdirectory, DEPENDS the target")
    set(calls "${package} DEPENDS app_bin version.txt)\nadd_subdirectory(app)")
    set(subdirectory [[
add_custom_target(app_bin
                  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/app.code app.bin
                  BYPRODUCTS app.bin)]])
  elseif(layout STREQUAL "a rule in the same directory")
    set(calls [[
add_custom_command(OUTPUT app/app.bin
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/app.code app/app.bin
                   DEPENDS ${CMAKE_SOURCE_DIR}/app.code)
find_package(corvane 2.2 REQUIRED)
corvane_add_package(device_package OUTPUT device.img FIRMWARE ${CMAKE_BINARY_DIR}/app/app.bin
                    ASSETS assets)]])
  elseif(layout STREQUAL "a rule in a subdirectory, no DEPENDS")
    set(calls "add_subdirectory(app)\n${package})")
    set(subdirectory "${subdirectory_rule}")
  endif()
  write_consumer(${name} "${calls}")
  if(NOT subdirectory STREQUAL "")
    write_file("${consumer_source}/app/CMakeLists.txt" "${subdirectory}\n")
  endif()
  file(COPY "${EXAMPLES}/assets" DESTINATION "${consumer_source}")
  file(COPY_FILE "${EXAMPLES}/app.bin" "${consumer_source}/app.code")
  write_file("${consumer_source}/version.txt" "1\n")
  set(consumer_source "${consumer_source}" PARENT_SCOPE)
  set(consumer_binary "${consumer_binary}" PARENT_SCOPE)
  set(consumer_firmware "${consumer_binary}/app/app.bin" PARENT_SCOPE)
endfunction()

# Firmware that the build itself makes, as a firmware project's build does: the package is made
# after it, with every generator, and again when it changes; made in another directory, it needs
# DEPENDS, and the configure step says so.
function(case_generated_firmware)
  start_scratch()
  set(ENV{SOURCE_DATE_EPOCH} 1500000000)
  set(layouts
    "a rule in a subdirectory, DEPENDS its target"
    "a target's byproduct in a subdirectory, DEPENDS the target"
    "a rule in the same directory")
  set(index 0)
  foreach(layout IN LISTS layouts)
    math(EXPR index "${index} + 1")
    write_firmware_consumer(made${index} "${layout}")
    set(source "${consumer_source}")
    set(output "${consumer_binary}/device.img")
    set(inputs "${consumer_firmware}" "${source}/assets")
    expect_configured("${layout}")
    expect_built("${layout}: first build" TRUE "${output}")
    expect_package("${layout}: first build" "${output}" INPUTS ${inputs})
    expect_built("${layout}: nothing changed" FALSE "${output}")

    let_time_pass()
    file(APPEND "${source}/app.code" "more code")
    expect_built("${layout}: the firmware's source changed" TRUE "${output}")
    expect_package("${layout}: the firmware's source changed" "${output}" INPUTS ${inputs})
    if(layout MATCHES "DEPENDS")
      let_time_pass()
      write_file("${source}/version.txt" "2\n")
      expect_built("${layout}: a DEPENDS file changed" TRUE "${output}")
    endif()

    # The configure step knew the firmware by its name only; the build that makes it too big
    # fails, without VERIFY given.
    file(READ "${output}" good HEX)
    let_time_pass()
    file(REMOVE "${source}/app.code")
    string(REPEAT "f" 134080 too_big)
    write_file("${source}/app.code" "${too_big}")
    build_consumer("${consumer_binary}")
    expect_output("${layout}: the firmware made too big"
      "corvane-inspect: input ${consumer_firmware}: refused by corvane: Firmware is too big for bootloader (134080B - 126976B = 7104B) !\n")
    expect_failed("${layout}: the firmware made too big" "${output}" "${good}"
      "the package does not hold exactly its inputs")
  endforeach()

  set(layout "a rule in a subdirectory, no DEPENDS")
  write_firmware_consumer(undepended "${layout}")
  configure_consumer("${consumer_source}" "${consumer_binary}" "${PREFIX}")
  set(message "the input ${consumer_firmware} is made by a rule in ${consumer_source}/app, which the package's rule cannot see from ${consumer_source}: name the target that makes it in DEPENDS")
  cmake_message_says("${consumer_output}" "${message}" says)
  if(consumer_status EQUAL 0 OR NOT says)
    fail("${layout}: expected the configure step to fail with \"${message}\", it printed "
         "(status ${consumer_status}):\n${consumer_output}")
  endif()
endfunction()

# MAX_SIZE: a package as large as the budget replaces OUTPUT; one larger fails the build with
# corvane-inspect's line, and OUTPUT stays as it was; a budget raised (written with a unit) makes
# the package again.
function(case_max_size)
  start_scratch()
  # The example's three assets make 467 bytes.
  set(calls [[
find_package(corvane 2.2 REQUIRED)
corvane_add_package(budget_package OUTPUT budget.img ASSETS assets MAX_SIZE @MAX_SIZE@)]])
  string(REPLACE "@MAX_SIZE@" 467 exact "${calls}")
  write_consumer(budget "${exact}")
  set(source "${consumer_source}")
  file(COPY "${EXAMPLES}/assets" DESTINATION "${source}")
  set(output "${consumer_binary}/budget.img")
  expect_configured("as large as MAX_SIZE")
  expect_built("as large as MAX_SIZE" TRUE "${output}")
  file(READ "${output}" good HEX)

  write_file("${source}/assets/more.txt" "m")
  build_consumer("${consumer_binary}")
  if(consumer_status EQUAL 0)
    fail("one byte over MAX_SIZE: the build succeeded:\n${consumer_output}")
  endif()
  # What corvane-inspect says of the package kept back, asked as the build asked it.
  execute_process(COMMAND "${inspect}" --max-size 467 package.img
                  WORKING_DIRECTORY "${consumer_binary}/corvane-staging/budget_package"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE line)
  if(NOT status EQUAL 1 OR line STREQUAL "")
    fail("corvane-inspect --max-size 467 does not refuse the package over it (${status})")
  endif()
  expect_output("one byte over MAX_SIZE" "${line}")
  set(message "the package, 520 bytes, is larger than MAX_SIZE 467; ${output} was left as it was")
  cmake_message_says("${consumer_output}" "${message}" says)
  if(NOT says)
    fail("one byte over MAX_SIZE: \"${message}\" is not in the build output:\n${consumer_output}")
  endif()
  expect_left_alone("one byte over MAX_SIZE" "${output}" "${good}")

  let_time_pass()
  string(REPLACE "@MAX_SIZE@" 1K raised "${calls}")
  write_consumer(budget "${raised}")
  expect_built("MAX_SIZE raised to 1K" TRUE "${output}")
endfunction()

# Writes the line <line> to <file>, making its folder, every character of the path taken as it is:
# CMake's own file commands turn a backslash into a separator.
function(write_literally file line)
  execute_process(COMMAND sh -c "mkdir -p \"\${1%/*}\" && printf '%s\\n' \"$2\" > \"$1\""
                          sh "${file}" "${line}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("cannot write ${file} (${status})")
  endif()
endfunction()

# Every character of a path is itself: directories and files whose names hold what a glob, make,
# Ninja or a shell would read are packed, and packed again when a file is added or changed; an
# ASSETS directory is listed as it is named, not as a pattern, and checked as any other. What a
# generator cannot carry in its build files is refused when the project is configured, naming the
# character and what to do.
function(case_literal_paths)
  start_scratch()
  set(directories "assets[1]" "a*b" "q?" "d$(X)" "d\${X}" "d$X" "q\"q" "b\\s" "h#h" "p%p"
                  "c:c" "p|p" " sp" "'a" "`b" "@x@" "n\nl")
  set(files "f|.t" "f\\s.t" "f:c.t" "f$(X).t" "f\"q.t" "f[1].t")
  set(outputs "o$(X).img" "o\"q.img" "o'a.img")
  if(GENERATOR STREQUAL "Ninja")
    list(APPEND outputs "o:c.img" "o%p.img")
  endif()
  set(calls "find_package(corvane 2.2 REQUIRED)\n")
  set(images "")
  set(inputs "")
  set(index 0)
  foreach(name IN LISTS directories files)
    math(EXPR index "${index} + 1")
    set(output "p${index}.img")
    list(LENGTH outputs output_count)
    if(index LESS_EQUAL output_count)
      math(EXPR at "${index} - 1")
      list(GET outputs ${at} output)
    endif()
    string(APPEND calls "corvane_add_package(p${index} OUTPUT [==[${output}]==] ASSETS [==[${name}]==])\n")
    list(APPEND images "${output}")
    list(APPEND inputs "${name}")
  endforeach()
  write_consumer(literal "${calls}")
  set(source "${consumer_source}")
  foreach(name IN LISTS directories)
    write_literally("${source}/${name}/a.txt" "a")
  endforeach()
  foreach(name IN LISTS files)
    write_literally("${source}/${name}" "first")
  endforeach()
  # What assets[1] would match as a pattern.
  write_file("${source}/assets1/not-me.txt" "not packed\n")

  expect_configured("names with pattern and build tool characters")
  foreach(round IN ITEMS "first build" "a file added to each directory, each file changed")
    if(round MATCHES "added")
      let_time_pass()
      foreach(name IN LISTS directories)
        write_literally("${source}/${name}/b.txt" "b")
      endforeach()
      foreach(name IN LISTS files)
        write_literally("${source}/${name}" "second")
      endforeach()
    endif()
    build_consumer("${consumer_binary}")
    if(NOT consumer_status EQUAL 0)
      fail("${round}: the build failed (${consumer_status}):\n${consumer_output}")
    endif()
    foreach(image input IN ZIP_LISTS images inputs)
      packed_lines("${consumer_output}" packed)
      set(expected "Packed ${consumer_binary}/${image}: ")
      text_contains("${packed}" "${expected}" says)
      if(NOT says)
        fail("${round}: no line \"${expected}...\" in the build output:\n${consumer_output}")
      endif()
      expect_package("${round}: ${input}" "${consumer_binary}/${image}" INPUTS "${source}/${input}")
    endforeach()
  endforeach()
  list(GET images 0 image)
  read_node_names("${consumer_binary}/${image}" names)
  if(NOT names STREQUAL "a.txt;b.txt")
    fail("assets[1]: nodes ${names}")
  endif()

  # The configure step's checks see into such a directory too.
  file(MAKE_DIRECTORY "${source}/assets[1]/sub")
  build_consumer("${consumer_binary}")
  set(message "the ASSETS directory ${source}/assets[1] holds the subdirectory ${source}/assets[1]/sub")
  cmake_message_says("${consumer_output}" "${message}" says)
  if(consumer_status EQUAL 0 OR NOT says)
    fail("a subdirectory in assets[1]: expected \"${message}\", the build printed (status "
         "${consumer_status}):\n${consumer_output}")
  endif()

  # OUTPUT | what the configure step must say; each OUTPUT is named in the build files.
  set(refused "o|.img" "o\nl.img" "o\\s.img" "o#h.img")
  set(messages
    "holds \"|\", which the ${GENERATOR} generator cannot carry in a path of its build files: rename it without \"|\""
    "holds a line end, which the ${GENERATOR} generator cannot carry in a path of its build files: rename it without a line end"
    "holds \"\\\", which CMake turns into \"/\" in a path of the build files: rename it without \"\\\""
    "holds \"#\", which CMake cannot carry in a path of its build files: rename it without \"#\"")
  if(NOT GENERATOR STREQUAL "Ninja")
    list(APPEND refused "o:c.img" "o%p.img")
    list(APPEND messages
      "holds \":\", which the ${GENERATOR} generator cannot carry in a path of its build files: rename it without \":\", or build with -G Ninja"
      "holds \"%\", which the ${GENERATOR} generator cannot carry in a path of its build files: rename it without \"%\", or build with -G Ninja")
  endif()
  set(index 0)
  foreach(output message IN ZIP_LISTS refused messages)
    math(EXPR index "${index} + 1")
    write_consumer(refused${index} "find_package(corvane 2.2 REQUIRED)
corvane_add_package(p OUTPUT [==[${output}]==] ASSETS a.txt)")
    write_file("${consumer_source}/a.txt" "a\n")
    configure_consumer("${consumer_source}" "${consumer_binary}" "${PREFIX}")
    set(message "corvane_add_package(p): OUTPUT ${consumer_binary}/${output} ${message}")
    cmake_message_says("${consumer_output}" "${message}" says)
    if(consumer_status EQUAL 0 OR NOT says)
      fail("OUTPUT ${output}: expected the configure step to fail with \"${message}\", it "
           "printed (status ${consumer_status}):\n${consumer_output}")
    endif()
  endforeach()

  # A list would split it into two inputs.
  write_consumer(semicolon "find_package(corvane 2.2 REQUIRED)
corvane_add_package(p OUTPUT p.img ASSETS [==[a;b.txt]==])")
  configure_consumer("${consumer_source}" "${consumer_binary}" "${PREFIX}")
  set(message "corvane_add_package(p): a;b.txt holds a \";\", which CMake takes for a list separator: rename it without \";\"")
  cmake_message_says("${consumer_output}" "${message}" says)
  if(consumer_status EQUAL 0 OR NOT says)
    fail("ASSETS a;b.txt: expected the configure step to fail with \"${message}\", it printed "
         "(status ${consumer_status}):\n${consumer_output}")
  endif()
endfunction()

# OUTPUT on another file system than the build tree, where no rename reaches: the package is
# copied beside OUTPUT under a temporary name and renamed, so OUTPUT is still replaced whole or not
# at all, and no temporary file is left there.
function(case_other_file_system)
  start_scratch()
  set(other "/dev/shm")
  execute_process(COMMAND stat -c %d "${other}" "${SCRATCH}/.." OUTPUT_VARIABLE devices
                  RESULT_VARIABLE status)
  string(REPLACE "\n" ";" devices "${devices}")
  list(REMOVE_ITEM devices "")
  list(LENGTH devices count)
  if(NOT status EQUAL 0 OR NOT count EQUAL 2)
    message("not tested: ${other} cannot be looked at (${status})")
    return()
  endif()
  list(GET devices 0 other_device)
  list(GET devices 1 build_device)
  if(other_device STREQUAL build_device)
    message("not tested: ${other} is on the build tree's file system, so no second one is at hand")
    return()
  endif()
  string(RANDOM LENGTH 8 suffix)
  set(folder "${other}/corvane-consumer-test-${suffix}")
  file(REMOVE_RECURSE "${folder}")
  set(ENV{SOURCE_DATE_EPOCH} 1500000000)
  write_consumer(elsewhere "find_package(corvane 2.2 REQUIRED)
corvane_add_package(device_package OUTPUT ${folder}/device.img FIRMWARE app.bin ASSETS assets)")
  set(source "${consumer_source}")
  make_device_inputs("${source}")
  set(output "${folder}/device.img")
  expect_configured("OUTPUT in ${other}")
  expect_built("OUTPUT in ${other}" TRUE "${output}")
  expect_package("OUTPUT in ${other}" "${output}" INPUTS "${source}/app.bin" "${source}/assets")

  let_time_pass()
  write_file("${source}/assets/config.txt" "volume=3\n")
  expect_built("OUTPUT in ${other}, an asset changed" TRUE "${output}")
  expect_package("OUTPUT in ${other}, an asset changed" "${output}"
                 INPUTS "${source}/app.bin" "${source}/assets")
  file(READ "${output}" good HEX)

  let_time_pass()
  make_firmware_too_big("${source}" message)
  build_consumer("${consumer_binary}")
  expect_failed("OUTPUT in ${other}, the firmware too big" "${output}" "${good}"
                "the package does not hold exactly its inputs")
  file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
  file(REMOVE_RECURSE "${folder}")
  if(NOT left STREQUAL "${output}")
    fail("OUTPUT in ${other}: besides the package, the builds left ${left}")
  endif()
endfunction()

# The example project that ships in examples/, built as its documentation says.
function(case_example)
  start_scratch()
  set(ENV{SOURCE_DATE_EPOCH} 1500000000)
  set(consumer_binary "${SCRATCH}/build")
  configure_consumer("${EXAMPLES}" "${consumer_binary}" "${PREFIX}")
  if(NOT consumer_status EQUAL 0)
    fail("examples: configuring failed (${consumer_status}):\n${consumer_output}")
  endif()
  set(output "${consumer_binary}/package.img")
  expect_built("examples" TRUE "${output}")
  expect_package("examples" "${output}" INPUTS "${EXAMPLES}/app.bin" "${EXAMPLES}/assets")
  if(EXISTS "${EXAMPLES}/package.img")
    file(TIMESTAMP "${EXAMPLES}/package.img" written "%s")
    file(TIMESTAMP "${output}" built "%s")
    if(written GREATER_EQUAL built)
      fail("examples: the build wrote into the examples folder")
    endif()
  endif()
endfunction()

cmake_language(CALL case_${CASE})
