# What `cmake --install` puts where, and the Debian package (`cpack -G DEB`).
# The programs find their resources from bin/ as ../share/roomfit (core/ResourceFolder),
# so the layout below must stay relative: an extracted or relocated tree works.
install(TARGETS roomfit-cli RUNTIME DESTINATION bin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION share/roomfit)

# Man pages from the programs' --help (help2man); a build without help2man has
# none, and neither has a sanitizer build (not one to install).
find_program(ROOMFIT_HELP2MAN help2man)
function(roomfit_man_page target description)
  if(NOT ROOMFIT_HELP2MAN OR ROOMFIT_SANITIZE)
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${CMAKE_SOURCE_DIR}/tools/man/make-man $<TARGET_FILE:${target}> ${page} "${description}"
    DEPENDS ${target} ${CMAKE_SOURCE_DIR}/tools/man/make-man
    COMMENT "Writing the man page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION share/man/man1)
endfunction()
if(NOT ROOMFIT_HELP2MAN)
  message(STATUS "help2man not found: no man pages")
endif()
roomfit_man_page(roomfit-cli "measure loudspeakers in their room and design correction filters")

# The desktop application with its launcher, icon and AppStream description.
if(TARGET roomfit)
  install(TARGETS roomfit RUNTIME DESTINATION bin)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/org.roomfit.Roomfit.desktop DESTINATION share/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/org.roomfit.Roomfit.metainfo.xml DESTINATION share/metainfo)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/org.roomfit.Roomfit.svg
          DESTINATION share/icons/hicolor/scalable/apps)
  roomfit_man_page(roomfit "measure loudspeakers in their room and correct them")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME roomfit)
set(CPACK_PACKAGE_VENDOR Roomfit)
set(CPACK_PACKAGE_CONTACT "Roomfit developers <roomfit@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "measure loudspeakers in their room and correct them")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Roomfit plays a periodic sweep through each loudspeaker, records it with a measurement\n"
  "microphone and designs minimum-phase FIR correction filters, which it saves as filter\n"
  "packs, as plain WAV files, or as a PipeWire filter-chain configuration.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # Depends from the libraries the programs link
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio, qt6-translations-l10n")
include(CPack)
