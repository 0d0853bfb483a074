# The Windows resources of the two executables: version information from the project's version
# and LICENSE's copyright line (version_info.rc.in), and the application manifest
# (corvane.manifest), compiled by the resource compiler (MinGW-w64's windres) into each.
include_guard(GLOBAL)

# corvane_add_windows_resources(<target> <description>): gives the executable <target>, named
# <target>.exe, its resources, with <description> as its FileDescription. Nothing elsewhere.
function(corvane_add_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" copyright REGEX "^Copyright \\(c\\) [0-9]+ ")
  string(REGEX REPLACE "^Copyright \\(c\\) [0-9]+ " "" holder "${copyright}")
  set(CORVANE_COPYRIGHT "${copyright}; MIT License")
  set(CORVANE_COMPANY "${holder}")
  set(CORVANE_RESOURCE_NAME "${target}")
  set(CORVANE_RESOURCE_DESCRIPTION "${description}")
  set(CORVANE_MANIFEST "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/corvane.manifest")
  # Four numbers, as FILEVERSION and PRODUCTVERSION hold them: 2.2 is 2,2,0,0.
  set(numbers "")
  foreach(part IN ITEMS MAJOR MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      list(APPEND numbers 0)
    else()
      list(APPEND numbers ${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  list(JOIN numbers "," CORVANE_VERSION_NUMBERS)

  set(resources "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version_info.rc.in" "${resources}" @ONLY)
  target_sources(${target} PRIVATE "${resources}")
  # The resource compiler reads the manifest, which no dependency scanner sees.
  set_property(SOURCE "${resources}" APPEND PROPERTY OBJECT_DEPENDS "${CORVANE_MANIFEST}")
endfunction()
