# The one version text of the program, package and metadata: the project's version on a release
# commit (tagged v<version>), otherwise "<version>~dev.<commits>.g<hash>", which orders builds
# between releases before the release they lead to (for dpkg too). Outside a git checkout the
# project's version alone.
set(PELLMOR_VERSION_TEXT ${PROJECT_VERSION})
# The date of the version (its commit's; the configure time outside git), for the metadata's
# release entry and the package's changelog.
string(TIMESTAMP PELLMOR_VERSION_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP PELLMOR_VERSION_STAMP "%a, %d %b %Y %H:%M:%S +0000" UTC)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=8 HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE git_hash OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_failed ERROR_QUIET)
  if(NOT git_failed)
    execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --exact-match --match "v${PROJECT_VERSION}" HEAD
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} RESULT_VARIABLE untagged OUTPUT_QUIET ERROR_QUIET)
    if(untagged)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                      OUTPUT_VARIABLE git_count OUTPUT_STRIP_TRAILING_WHITESPACE)
      set(PELLMOR_VERSION_TEXT "${PROJECT_VERSION}~dev.${git_count}.g${git_hash}")
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cs%n%cD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE git_dates OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" git_dates "${git_dates}")
    list(GET git_dates 0 PELLMOR_VERSION_DATE)
    list(GET git_dates 1 PELLMOR_VERSION_STAMP)
    # A commit or checkout moves HEAD and writes its log: configure again to pick up the new text.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path logs/HEAD
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE git_head_log
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(EXISTS "${git_head_log}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_head_log}")
    endif()
  endif()
endif()
message(STATUS "Pellmor version: ${PELLMOR_VERSION_TEXT}")
