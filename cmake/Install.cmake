# Installation and the Debian package.
#   cmake --install build --prefix P   the program folder in P/lib/kartolin (executables, DataBase, Html with
#                                      Leaflet, Help), launch links in P/bin, desktop entry and icons in P/share
#   cd build && cpack -G DEB           kartolin_<version>_<arch>.deb installing the same under /usr
# The program finds its folder through its own executable, so the links in bin/ reach the whole folder.

set(KARTOLIN_INSTALL_DIR lib/kartolin)
set(KARTOLIN_INSTALLED_PROGRAMS rotaq_cui)
install(TARGETS rotaq_cui RUNTIME DESTINATION ${KARTOLIN_INSTALL_DIR})
# The mark of an installed program folder: with it the programs keep user files under $XDG_DATA_HOME even
# when they may write here (root), so that removing the package leaves nothing behind.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kartolin-installed DESTINATION ${KARTOLIN_INSTALL_DIR})

if(KARTOLIN_BUILD_APP)
  list(APPEND KARTOLIN_INSTALLED_PROGRAMS kartolin kartolin-cli)
  # kartolin-cli-online runs kartolin-cli's online verbs; it needs no link of its own in bin/.
  install(TARGETS kartolin kartolin-cli kartolin-cli-online RUNTIME DESTINATION ${KARTOLIN_INSTALL_DIR})

  # A database file fresh from the schema: the build folder's copy collects the caches of every run
  # started from it.
  set(KARTOLIN_PACKAGED_DB ${CMAKE_BINARY_DIR}/package/Kartolin.Sqlite)
  add_custom_command(OUTPUT ${KARTOLIN_PACKAGED_DB}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
    COMMAND ${CMAKE_COMMAND} -E rm -f ${KARTOLIN_PACKAGED_DB}
    COMMAND kartolin_mkdb ${CMAKE_SOURCE_DIR}/src/db/schema.sql ${KARTOLIN_PACKAGED_DB}
    DEPENDS kartolin_mkdb ${CMAKE_SOURCE_DIR}/src/db/schema.sql
    COMMENT "Generating the database file to install")
  add_custom_target(kartolin_packaged_db ALL DEPENDS ${KARTOLIN_PACKAGED_DB})
  install(FILES ${KARTOLIN_PACKAGED_DB} DESTINATION ${KARTOLIN_INSTALL_DIR}/DataBase)

  # The rest of the program folder as the build assembled it (SQL files, Help, Html with its Leaflet copy),
  # without what runs leave there (UsersFiles, Temp).
  install(DIRECTORY ${KARTOLIN_PROGRAM_DIR}/DataBase/SQL DESTINATION ${KARTOLIN_INSTALL_DIR}/DataBase)
  install(DIRECTORY ${KARTOLIN_PROGRAM_DIR}/Help ${KARTOLIN_PROGRAM_DIR}/Html DESTINATION ${KARTOLIN_INSTALL_DIR})

  install(FILES ${CMAKE_SOURCE_DIR}/packaging/kartolin.desktop DESTINATION share/applications)
  # The track types the shared MIME database lacks (FIT, TCX, IGC, NMEA), which the desktop entry declares.
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/kartolin-mime.xml DESTINATION share/mime/packages RENAME kartolin.xml)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/kartolin.svg DESTINATION share/icons/hicolor/scalable/apps)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/kartolin.png DESTINATION share/icons/hicolor/256x256/apps)
endif()

# bin/<program> -> ../lib/kartolin/<program>
foreach(program ${KARTOLIN_INSTALLED_PROGRAMS})
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK ../${KARTOLIN_INSTALL_DIR}/${program} \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/bin/${program}\")
    message(STATUS \"Installing: \${link}\")")
endforeach()

# ---- Debian package ---------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kartolin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kartolin")
set(CPACK_PACKAGE_CONTACT "Kartolin developers <kartolin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Geotag photos from a GPS track, and a lossless JPEG rotator")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Geotag photos from a GPS track, and a lossless JPEG rotator
 Kartolin reads the capture times of a folder of photos and a GPX track, shows where each photo
 was taken and writes the positions into the photos' EXIF data through ExifTool. Captions and
 messages are Japanese. kartolin-cli does the same from scripts.
 .
 rotaq_cui rotates or mirrors JPEG files without recompression.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_STRIP_FILES ON)
# The libraries the executables link come from dpkg-shlibdeps; listed here are what they load or start at
# run time (Qt plugins and translations, ExifTool, GPSBabel, fonts, xdg-open) and the Qt modules of the
# windows, which the linker drops while no code of the build calls them yet.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(KARTOLIN_BUILD_APP)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6webenginewidgets6, libqt6charts6, libqt6sql6-sqlite, libqt6svg6, qt6-translations-l10n, libimage-exiftool-perl, gpsbabel, fonts-ipafont, xdg-utils")
endif()
include(CPack)
