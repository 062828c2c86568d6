# What `cmake --install` (and `make install PREFIX=...`) puts where, following
# the GNU directory layout: the programs in bin, the help page, the sample
# callbook and the icon in the data folder, the desktop entry and the
# manual pages where the desktop and man look for them.

set(TESSARO_DATADIR ${CMAKE_INSTALL_DATADIR}/tessaro)

install(TARGETS tessaro mt63 mt63-channel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Read-only files the station opens, by their path under the data folder.
# Each is also copied beside the programs in the build folder, so that a
# program run from there finds it the same way. A file that is not written
# yet joins at the next build.
set(tessaro_shared_outputs "")
foreach(pair
    "docs/help.html=help/help.html"
    "Databases/callbook.htm=Databases/callbook.htm"
    "data/tessaro.svg=tessaro.svg")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  file(GLOB present CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
  if(present)
    get_filename_component(folder ${target} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${source} DESTINATION ${TESSARO_DATADIR}/${folder})
    set(copy ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${target})
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${copy}
      DEPENDS ${PROJECT_SOURCE_DIR}/${source}
      COMMENT "Copying ${source} beside the programs")
    list(APPEND tessaro_shared_outputs ${copy})
  endif()
endforeach()
add_custom_target(tessaro_shared_files ALL DEPENDS ${tessaro_shared_outputs})
add_dependencies(tessaro tessaro_shared_files)

install(FILES data/tessaro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/tessaro.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES data/man/tessaro.1 data/man/mt63.1 data/man/mt63-channel.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# A Debian package from the same rules: cpack -G DEB (in the build folder).
set(CPACK_PACKAGE_NAME tessaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MT63 keyboard-to-keyboard terminal for amateur radio")
set(CPACK_PACKAGE_DESCRIPTION
  "Tessaro sends and receives MT63, the amateur-radio text mode of 64 phase-keyed\ncarriers, through the sound card, and keys the transmitter through a serial\nport or hamlib's rigctld. It comes with the mt63 command, which encodes text\ninto MT63 audio files and decodes recordings.")
set(CPACK_PACKAGE_CONTACT "Tessaro developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
