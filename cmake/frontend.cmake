# Builds the front end with Vite into the build tree and turns the result into an object file
# that the executable carries (served by the shell from memory).
set(PELLMOR_DIST_DIR ${CMAKE_BINARY_DIR}/frontend-dist)
set(PELLMOR_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/assets.cpp)
set(PELLMOR_FRONTEND_STAMP ${CMAKE_BINARY_DIR}/frontend.stamp)

if(PELLMOR_BUILD_FRONTEND)
  file(GLOB_RECURSE frontend_inputs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/frontend/src/*
       ${CMAKE_SOURCE_DIR}/frontend/public/*
       ${CMAKE_SOURCE_DIR}/frontend/*.html
       ${CMAKE_SOURCE_DIR}/frontend/*.json
       ${CMAKE_SOURCE_DIR}/frontend/*.ts)
  list(FILTER frontend_inputs EXCLUDE REGEX "/node_modules/")
  add_custom_command(
    OUTPUT ${PELLMOR_FRONTEND_STAMP}
    COMMAND ${CMAKE_COMMAND} -E env sh -c "[ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund"
    COMMAND npm run build -- --outDir ${PELLMOR_DIST_DIR} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${PELLMOR_FRONTEND_STAMP}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/frontend
    DEPENDS ${frontend_inputs}
    COMMENT "Building the front end"
    VERBATIM)
else()
  add_custom_command(
    OUTPUT ${PELLMOR_FRONTEND_STAMP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PELLMOR_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${PELLMOR_FRONTEND_STAMP}
    VERBATIM)
endif()

add_custom_command(
  OUTPUT ${PELLMOR_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -DDIST=${PELLMOR_DIST_DIR} -DOUT=${PELLMOR_ASSETS_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  DEPENDS ${PELLMOR_FRONTEND_STAMP} ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake
  COMMENT "Embedding the front end"
  VERBATIM)

add_library(pellmor_assets STATIC ${PELLMOR_ASSETS_CPP})
target_include_directories(pellmor_assets PUBLIC ${CMAKE_SOURCE_DIR}/src)
