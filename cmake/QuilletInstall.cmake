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
# The .pc file finds the library and the header from where it lies, so an
# install under any --prefix stays usable.
set(QUILLET_PC_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH QUILLET_PC_TO_LIBDIR ${QUILLET_PC_DIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH QUILLET_PC_TO_INCLUDEDIR ${QUILLET_PC_DIR} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
# A static library is compiled against as the target is; a shared one is
# found at run time where it was installed, through the program's run path.
if(QUILLET_TYPE STREQUAL STATIC_LIBRARY)
  set(QUILLET_PC_CFLAGS " -DQUILLET_STATIC_DEFINE")
  set(QUILLET_PC_LIBS "")
else()
  set(QUILLET_PC_CFLAGS "")
  set(QUILLET_PC_LIBS " -Wl,-rpath,\${libdir}")
endif()
configure_file(cmake/quillet.pc.in quillet.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quillet.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The lnav format for the plain-text log; a user installs it with
# lnav -i share/quillet/lnav/quillet_log.json.
install(FILES tools/lnav/quillet_log.json DESTINATION ${CMAKE_INSTALL_DATADIR}/quillet/lnav)
