# The Windows SDK's WinRT ABI headers (the notification manager's toasts and the XML document they
# take), as ./dev restores them (dotnet restore of cmake/windows-sdk/windows-sdk.csproj into
# <build>/windows-sdk), made readable for the cross compiler in <build>/winrt-abi by
# tools/windows/winrt_abi_headers.py (which says what it changes). Only the files that include
# them get the folder: its headers of the SDK's own names (inspectable.h, EventToken.h, ...) are
# kept away from the rest of the backend, which takes the cross compiler's.
file(READ ${CMAKE_SOURCE_DIR}/cmake/windows-sdk/windows-sdk.csproj windows_sdk_project)
string(REGEX MATCH "Include=\"Microsoft.Windows.SDK.CPP\" Version=\"([0-9.]+)\"" _ "${windows_sdk_project}")
set(TARN_WINDOWS_SDK_VERSION ${CMAKE_MATCH_1})
file(GLOB windows_sdk_includes
  ${CMAKE_BINARY_DIR}/windows-sdk/microsoft.windows.sdk.cpp/${TARN_WINDOWS_SDK_VERSION}/c/Include/*/winrt/windows.ui.notifications.h)
if(NOT windows_sdk_includes)
  message(FATAL_ERROR "The Windows SDK ${TARN_WINDOWS_SDK_VERSION}'s headers are not in ${CMAKE_BINARY_DIR}/windows-sdk: run ./dev setup")
endif()
list(GET windows_sdk_includes 0 windows_sdk_header)
get_filename_component(windows_sdk_winrt ${windows_sdk_header} DIRECTORY)
get_filename_component(TARN_WINDOWS_SDK_INCLUDE ${windows_sdk_winrt} DIRECTORY)
set(TARN_WINRT_ABI ${CMAKE_BINARY_DIR}/winrt-abi)
set(winrt_abi_tool ${CMAKE_SOURCE_DIR}/tools/windows/winrt_abi_headers.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${winrt_abi_tool})
execute_process(COMMAND ${Python3_EXECUTABLE} ${winrt_abi_tool} ${TARN_WINDOWS_SDK_INCLUDE} ${TARN_WINRT_ABI}
    windows.ui.notifications.h windows.data.xml.dom.h inspectable.h activation.h roapi.h winstring.h
  RESULT_VARIABLE winrt_abi_result)
if(NOT winrt_abi_result EQUAL 0)
  message(FATAL_ERROR "The Windows SDK's WinRT headers could not be prepared (${winrt_abi_tool})")
endif()
