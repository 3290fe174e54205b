# Script mode (cmake -P): <OUT>/<NAME>.tar.gz holding <NAME>/pellmor with its modules beside it
# (all stripped), and README.txt, which lists the Debian packages of the shared libraries they
# link, as dpkg-shlibdeps finds them for the Debian package. Given: BINARY, MODULES (paths
# separated by commas, may be empty), NAME, OUT, SOURCE, STRIP, ARCH, PELLMOR_VERSION_TEXT.
set(work ${OUT}/portable)
set(stage ${work}/${NAME})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${stage} ${work}/shlibdeps/debian)
file(COPY_FILE ${BINARY} ${stage}/pellmor)
set(shipped ${stage}/pellmor)
string(REPLACE "," ";" modules "${MODULES}")
foreach(module IN LISTS modules)
  get_filename_component(module_name ${module} NAME)
  file(COPY_FILE ${module} ${stage}/${module_name})
  list(APPEND shipped ${stage}/${module_name})
endforeach()
execute_process(COMMAND ${STRIP} --strip-unneeded ${shipped} COMMAND_ERROR_IS_FATAL ANY)

# dpkg-shlibdeps reads the package name from debian/control of its working folder.
file(WRITE ${work}/shlibdeps/debian/control "Source: pellmor\n\nPackage: pellmor\nArchitecture: any\n")
execute_process(COMMAND dpkg-shlibdeps -O ${shipped} WORKING_DIRECTORY ${work}/shlibdeps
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
