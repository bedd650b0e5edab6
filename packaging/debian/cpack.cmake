# The Debian package of the native port (./qor package deb), made by CPack
# in a build tree of its own, configured with -DQOR_DEB_PACKAGE=ON and
# CMAKE_INSTALL_PREFIX=/usr. Other build trees are not touched: their
# libraries keep their plain names and find each other through $ORIGIN.
#
# The installed layout (docs/install-linux.md):
#   /usr/lib/<multiarch>/libX.so.<version>   each library, SONAME libX.so.<major>
#   /usr/lib/<multiarch>/libX.so             the name hosts and the link server
#                                            load it by (dlopen's search finds
#                                            it there: no RUNPATH anywhere)
#   /usr/lib/<multiarch>/qorlink, Rivo63     links to the link server, which
#                                            QorLink starts from beside itself
#   /usr/bin/...                             the programs
#   /usr/lib/python3/dist-packages/qorax     the Python module
option(QOR_DEB_PACKAGE "Define the Debian package's install layout and CPack (a package build tree)" OFF)
if(WIN32 OR NOT QOR_DEB_PACKAGE)
  return()
endif()

include(GNUInstallDirs)

set(qor_deb_libraries qorplatform qorlink_client pipehost qorlinkax qorudp qortcp qorusb webpost qortools)
set(qor_deb_programs qorlink Rivo63 qorterm qorhost webform usergrant)

# The soname carries the major version: a host built against 1.x keeps
# loading 1.x. The unversioned name stays a link, since that is the name
# every caller asks for ("QORLink.dll" is looked for as libqorlink.so).
set_target_properties(${qor_deb_libraries} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
# Installed, the libraries sit in the system's library folder: the loader
# finds them there, and a RUNPATH of $ORIGIN would only point at /usr/bin.
set_target_properties(${qor_deb_libraries} ${qor_deb_programs} PROPERTIES INSTALL_RPATH "")

install(TARGETS ${qor_deb_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${qor_deb_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(server qorlink Rivo63)
  install(CODE "file(CREATE_LINK ../../bin/${server} \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/${server} SYMBOLIC)")
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/python/qorax/__init__.py DESTINATION lib/python3/dist-packages/qorax)

# Manual pages, written by help2man from each program's --help.
set(qor_deb_extra ${CMAKE_BINARY_DIR}/deb)
set(qor_deb_man_files)
set(summary_qorlink "stand-in link server for handheld data-collection terminals")
set(summary_Rivo63 "stand-in link server under its legacy name")
set(summary_qorterm "terminal simulator speaking UDP or TCP to the link server")
set(summary_qorhost "host application on the command line, through QorLink")
set(summary_webform "fill and post a web form with the form control's engine")
set(summary_usergrant "install the USB drivers of the current folder for terminal cradles")
foreach(program ${qor_deb_programs})
  set(page ${qor_deb_extra}/man/${program}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${qor_deb_extra}/man
    COMMAND help2man --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
            --name=${summary_${program}} --output=${page} $<TARGET_FILE:${program}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${program}
    VERBATIM)
  list(APPEND qor_deb_man_files ${page}.gz)
endforeach()

# The Debian changelog of a native package: /usr/share/doc/qor/changelog.gz.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${qor_deb_extra}/changelog @ONLY)
add_custom_command(
  OUTPUT ${qor_deb_extra}/changelog.gz
  COMMAND gzip -9nc ${qor_deb_extra}/changelog > ${qor_deb_extra}/changelog.gz
  DEPENDS ${qor_deb_extra}/changelog)
add_custom_target(qor_deb_extras ALL DEPENDS ${qor_deb_man_files} ${qor_deb_extra}/changelog.gz)

install(FILES ${qor_deb_man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(qor_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/qor)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${qor_deb_extra}/changelog.gz DESTINATION ${qor_doc_dir})
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${qor_doc_dir})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${qor_doc_dir}/docs FILES_MATCHING PATTERN "*.md")
install(FILES ${CMAKE_SOURCE_DIR}/python/examples/ax_host.py ${CMAKE_SOURCE_DIR}/python/examples/form_host.py
        DESTINATION ${qor_doc_dir}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "qor developers <qor@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
file(READ ${CMAKE_CURRENT_LIST_DIR}/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/description.txt)
string(STRIP "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
# Depends from the programs' and libraries' own needs (dpkg-shlibdeps), and
# the package's shlibs file with the ldconfig trigger for its libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_DEPENDS python3)
# ldconfig runs from dpkg's trigger, after every package of the run is in.
# CPack would add a postinst and a postrm that call ldconfig themselves
# unless the extra control files name scripts of those names; naming ones
# that do not exist leaves the package without maintainer scripts (cpack
# notes the missing files in its log), so it installs into any root.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/triggers ${qor_deb_extra}/no-script/postinst ${qor_deb_extra}/no-script/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
