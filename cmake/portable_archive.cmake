# Script mode (cmake -P): <OUT>/<NAME>.tar.gz holding <NAME>/pellmor (stripped) and README.txt,
# which lists the Debian packages of the shared libraries it links, as dpkg-shlibdeps finds them
# for the Debian package. Given: BINARY, NAME, OUT, SOURCE, STRIP, ARCH, PELLMOR_VERSION_TEXT.
set(work ${OUT}/portable)
set(stage ${work}/${NAME})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${stage} ${work}/shlibdeps/debian)
file(COPY_FILE ${BINARY} ${stage}/pellmor)
execute_process(COMMAND ${STRIP} --strip-unneeded ${stage}/pellmor COMMAND_ERROR_IS_FATAL ANY)

# dpkg-shlibdeps reads the package name from debian/control of its working folder.
file(WRITE ${work}/shlibdeps/debian/control "Source: pellmor\n\nPackage: pellmor\nArchitecture: any\n")
execute_process(COMMAND dpkg-shlibdeps -O ${stage}/pellmor WORKING_DIRECTORY ${work}/shlibdeps
                OUTPUT_VARIABLE shlibs ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "^.*shlibs:Depends=([^\n]*).*$" "\\1" depends "${shlibs}")
string(REPLACE ", " ";" depends "${depends}")
set(LIBRARY_PACKAGES "")
set(LIBRARY_PACKAGE_NAMES "")
foreach(dep ${depends})
  string(APPEND LIBRARY_PACKAGES "  ${dep}\n")
  string(REGEX REPLACE " .*" "" name "${dep}")
  string(APPEND LIBRARY_PACKAGE_NAMES " ${name}")
endforeach()
string(STRIP "${LIBRARY_PACKAGES}" LIBRARY_PACKAGES)
set(LIBRARY_PACKAGES "  ${LIBRARY_PACKAGES}")
string(STRIP "${LIBRARY_PACKAGE_NAMES}" LIBRARY_PACKAGE_NAMES)
configure_file(${SOURCE}/packaging/PORTABLE.txt.in ${stage}/README.txt @ONLY)

execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${OUT}/${NAME}.tar.gz ${NAME} WORKING_DIRECTORY ${work}
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${work})
