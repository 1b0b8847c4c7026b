# cmake --install: the programs, libmoxi.a, the kit's face and its headers, a CMake
# package (find_package(moxi CONFIG) -> moxi::moxi), moxi.pc and the man pages.
# Components: door (ascendo, ascsetup), tools (ratool, ascendo-tryout, moxi-console),
# devel (the kit).
include(CMakePackageConfigHelpers)

install(TARGETS ascendo ascsetup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT door)
install(TARGETS ratool ascendo-tryout moxi-console RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES docs/man/ascendo.1 docs/man/ascsetup.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT door)
install(FILES docs/man/ratool.1 docs/man/ascendo-tryout.1 docs/man/moxi-console.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)

install(TARGETS moxi EXPORT moxiTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devel
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The face, moxi/moxi.h, and the headers it reaches through its includes, at
# their places in the tree; the kit's other headers (its programs' and tools'
# own, the readers of outside files, the host's parts) stay behind. The list
# is read from the headers themselves, so it follows them.
function(moxi_face_headers out)
  set(todo moxi/moxi.h)
  set(seen "")
  while(todo)
    list(POP_FRONT todo h)
    if(h IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${h})
    file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${h} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"moxi/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE ".*\"(moxi/[^\"]+)\".*" "\\1" inc "${line}")
      list(APPEND todo ${inc})
    endforeach()
  endwhile()
  # A header that gains an include changes the list: the build configures again.
  list(TRANSFORM seen PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE paths)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${paths})
  set(${out} ${seen} PARENT_SCOPE)
endfunction()
moxi_face_headers(MOXI_INSTALLED_HEADERS)
foreach(h IN LISTS MOXI_INSTALLED_HEADERS)
  get_filename_component(dir ${h} DIRECTORY)
  install(FILES ${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir} COMPONENT devel)
endforeach()

set(MOXI_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/moxi)
install(EXPORT moxiTargets NAMESPACE moxi:: DESTINATION ${MOXI_CMAKE_DIR} COMPONENT devel)
configure_package_config_file(cmake/moxiConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/moxiConfig.cmake INSTALL_DESTINATION ${MOXI_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/moxiConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/moxiConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/moxiConfigVersion.cmake DESTINATION ${MOXI_CMAKE_DIR} COMPONENT devel)

# moxi.pc finds its prefix from its own place, so the kit installs anywhere.
set(MOXI_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH MOXI_PC_TO_PREFIX /prefix/${MOXI_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" MOXI_PC_TO_PREFIX "${MOXI_PC_TO_PREFIX}")
configure_file(cmake/moxi.pc.in ${CMAKE_CURRENT_BINARY_DIR}/moxi.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/moxi.pc DESTINATION ${MOXI_PC_DIR} COMPONENT devel)

# The author's guide and the example door, to read and to copy from.
install(FILES docs/guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT devel)
install(DIRECTORY examples/oneliners DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT devel)
