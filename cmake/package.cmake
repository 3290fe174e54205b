# The Debian package and the portable archive (`cmake --workflow --preset package`): the release
# program with its menu entry, icons, AppStream metadata, man page and Debian documents, and
# pellmor-<version>-linux-<arch>.tar.gz of the program with a text on the libraries it needs.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)
find_program(DPKG dpkg REQUIRED)
execute_process(COMMAND ${DPKG} --print-architecture OUTPUT_VARIABLE PELLMOR_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)

set(PELLMOR_MAINTAINER "Pellmor developers <dev@pellmor.app>")
set(pkg_src ${CMAKE_SOURCE_DIR}/packaging)
set(pkg_out ${CMAKE_BINARY_DIR}/packaging)
set(brand_svg ${CMAKE_SOURCE_DIR}/frontend/src/assets/brand.svg)
set(pkg_files)

# The program's own icon (the page's brand mark) in the hicolor sizes menus and docks ask for.
foreach(size 16 24 32 48 64 128 256 512)
  set(png ${pkg_out}/icons/${size}/pellmor.png)
  add_custom_command(OUTPUT ${png} COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_out}/icons/${size}
                     COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${brand_svg} DEPENDS ${brand_svg} VERBATIM)
  list(APPEND pkg_files ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${brand_svg} DESTINATION share/icons/hicolor/scalable/apps RENAME pellmor.svg)

# Debian wants the man page and the changelog compressed reproducibly (no name, no time stamp).
configure_file(${pkg_src}/changelog.in ${pkg_out}/changelog @ONLY)
foreach(doc ${pkg_out}/changelog ${pkg_src}/pellmor.1)
  get_filename_component(name ${doc} NAME)
  add_custom_command(OUTPUT ${pkg_out}/${name}.gz COMMAND ${GZIP} -9nc ${doc} > ${pkg_out}/${name}.gz DEPENDS ${doc})
  list(APPEND pkg_files ${pkg_out}/${name}.gz)
endforeach()
configure_file(${pkg_src}/app.pellmor.Pellmor.metainfo.xml.in ${pkg_out}/app.pellmor.Pellmor.metainfo.xml @ONLY)

set(portable_name pellmor-${PELLMOR_VERSION_TEXT}-linux-${PELLMOR_DEB_ARCH})
# The program's modules (pellmor_module_targets, CMakeLists.txt).
set(pellmor_modules "")
foreach(module IN LISTS pellmor_module_targets)
  list(APPEND pellmor_modules $<TARGET_FILE:${module}>)
endforeach()
string(REPLACE ";" "," pellmor_module_arg "${pellmor_modules}")
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/${portable_name}.tar.gz
  COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:pellmor> -DMODULES=${pellmor_module_arg} -DNAME=${portable_name}
          -DOUT=${CMAKE_BINARY_DIR}
          -DSOURCE=${CMAKE_SOURCE_DIR} -DSTRIP=${CMAKE_STRIP} -DARCH=${PELLMOR_DEB_ARCH}
          -DPELLMOR_VERSION_TEXT=${PELLMOR_VERSION_TEXT} -P ${CMAKE_SOURCE_DIR}/cmake/portable_archive.cmake
  DEPENDS pellmor ${pellmor_modules} ${CMAKE_SOURCE_DIR}/cmake/portable_archive.cmake ${pkg_src}/PORTABLE.txt.in VERBATIM)
list(APPEND pkg_files ${CMAKE_BINARY_DIR}/${portable_name}.tar.gz)
add_custom_target(package_files ALL DEPENDS ${pkg_files})

install(TARGETS pellmor RUNTIME DESTINATION bin)
# The modules, where the program looks for them from bin/: ../lib/pellmor/.
install(TARGETS ${pellmor_module_targets} LIBRARY DESTINATION lib/pellmor)
install(FILES ${pkg_src}/app.pellmor.Pellmor.desktop DESTINATION share/applications)
install(FILES ${pkg_out}/app.pellmor.Pellmor.metainfo.xml DESTINATION share/metainfo)
install(FILES ${pkg_out}/pellmor.1.gz DESTINATION share/man/man1)
install(FILES ${pkg_out}/changelog.gz ${pkg_src}/copyright DESTINATION share/doc/pellmor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellmor)
set(CPACK_PACKAGE_VERSION ${PELLMOR_VERSION_TEXT})
set(CPACK_PACKAGE_CONTACT ${PELLMOR_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "personal toolbox for server and database administrators")
set(CPACK_PACKAGE_DESCRIPTION
    "Pellmor keeps a list of remote hosts and opens them in a terminal or\n\
remote-desktop client, and offers a database client, a personal vault of\n\
commands, notes, bookmarks, web passwords and pictures, and a small launcher\n\
window. Secrets are sealed, optionally behind a program password. The user\n\
interface is in Chinese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PELLMOR_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://pellmor.app/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Chinese labels need a CJK font, emoji in names a colour font; folders open through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, fonts-noto-color-emoji, xdg-utils")
include(CPack)
