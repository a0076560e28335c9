# The install: the library, its public header and export header (layouts.h
# stays private), the CMake package files exporting Quillet::quillet, a
# pkg-config file, and the license.
install(TARGETS quillet EXPORT QuilletTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
  include/logwriter/quillet.h
  ${QUILLET_EXPORT_HEADER_DIR}/logwriter/quillet_export.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/logwriter)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(EXPORT QuilletTargets NAMESPACE Quillet:: DESTINATION ${QUILLET_CMAKE_DIR})
install(FILES
  ${PROJECT_BINARY_DIR}/QuilletConfig.cmake
  ${PROJECT_BINARY_DIR}/QuilletConfigVersion.cmake
  DESTINATION ${QUILLET_CMAKE_DIR})
# pkg-config prints the paths of a .pc file as they are written, so the
# file names the prefix it is installed under, as a whole path: cmake
# --install --prefix may change it, so the prefix is filled in at install
# time, straight into the install, as installs of one build into two
# prefixes may run at once. libdir and includedir follow ${prefix}, so
# that pkg-config --define-prefix finds an install moved elsewhere.
set(QUILLET_PC_PREFIX "@QUILLET_PC_PREFIX@")
# A static library is compiled against as the target is; a shared one is
# found at run time where it was installed, through the program's run path.
if(QUILLET_TYPE STREQUAL STATIC_LIBRARY)
  set(QUILLET_PC_CFLAGS " -DQUILLET_STATIC_DEFINE")
  set(QUILLET_PC_LIBS "")
else()
  set(QUILLET_PC_CFLAGS "")
  set(QUILLET_PC_LIBS " -Wl,-rpath,\${libdir}")
endif()
configure_file(cmake/quillet.pc.in quillet.pc.in @ONLY)
install(CODE "
  get_filename_component(QUILLET_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  set(pc \"\$ENV{DESTDIR}\${QUILLET_PC_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/quillet.pc\")
  message(STATUS \"Installing: \${pc}\")
  configure_file(\"${PROJECT_BINARY_DIR}/quillet.pc.in\" \"\${pc}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc}\")")
# The lnav format for the plain-text log; a user installs it with
# lnav -i share/quillet/lnav/quillet_log.json.
install(FILES tools/lnav/quillet_log.json DESTINATION ${CMAKE_INSTALL_DATADIR}/quillet/lnav)
