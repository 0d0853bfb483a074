# Read by cpack once per generator: which install components each archive holds (see
# CMakeLists.txt beside this file).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL Unspecified debian)
else()
  # One install of every component that `cmake --install` installs, all but the Debian files:
  # packed component by component, the archive would list each folder that two components share
  # (share/, share/doc/ ...) once for each.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  # Unpacked, the archive makes one folder named after itself, as the README's commands expect.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
