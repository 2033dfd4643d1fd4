# The WebView2 SDK for the Windows build, as `./dev setup` restores it (dotnet restore of
# cmake/webview2/webview2-sdk.csproj into <build>/webview2-sdk): its headers, and the loader the
# program carries. The version is the one the project file pins.
file(READ ${CMAKE_SOURCE_DIR}/cmake/webview2/webview2-sdk.csproj webview2_project)
string(REGEX MATCH "Include=\"Microsoft.Web.WebView2\" Version=\"([0-9.]+)\"" _ "${webview2_project}")
set(TARN_WEBVIEW2_VERSION ${CMAKE_MATCH_1})
set(TARN_WEBVIEW2_SDK ${CMAKE_BINARY_DIR}/webview2-sdk/microsoft.web.webview2/${TARN_WEBVIEW2_VERSION}/build/native
  CACHE PATH "The WebView2 SDK's native folder (include/, x64/)")
if(NOT EXISTS ${TARN_WEBVIEW2_SDK}/include/WebView2.h)
  message(FATAL_ERROR "The WebView2 SDK ${TARN_WEBVIEW2_VERSION} is not in ${TARN_WEBVIEW2_SDK}: run ./dev setup")
endif()
# The SDK names one system header with capitals that the cross compiler's headers spell in lower
# case; a header of that name in the build tree forwards to it.
set(webview2_shim ${CMAKE_BINARY_DIR}/webview2-shim)
file(WRITE ${webview2_shim}/EventToken.h "#pragma once\n#include <eventtoken.h>\n")
add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE ${TARN_WEBVIEW2_SDK}/include ${webview2_shim})
set(TARN_WEBVIEW2_LOADER ${TARN_WEBVIEW2_SDK}/x64/WebView2Loader.dll)
# The tests' stand-in engine objects are generated from the SDK's header.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
