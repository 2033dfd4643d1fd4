# What the portable build takes from the build machine: nlohmann/json's headers (header-only, so
# the host's copy serves any target; only its own folder is put on the include path, never the
# host's whole include folder) and GoogleTest built from Debian's source package with this build's
# compiler.
set(TARN_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${TARN_HOST_HEADERS})
file(CREATE_LINK /usr/include/nlohmann ${TARN_HOST_HEADERS}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${TARN_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

set(TARN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian package googletest)")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TARN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
