# The portable unit tests as ctest runs them. Cross-built for Windows, they run under Wine in a
# prefix of this build's own, made once, with no display and none of Wine's add-on prompts.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "The Windows unit tests need Wine (Debian package wine64)")
endif()

set(TARN_TEST_ENVIRONMENT)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  get_filename_component(wine_folder ${CMAKE_CROSSCOMPILING_EMULATOR} DIRECTORY)
  set(TARN_TEST_ENVIRONMENT
    WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
    WINESERVER=${wine_folder}/wineserver)
  add_test(NAME wine-prefix COMMAND sh -c
    "[ -f \"$WINEPREFIX/system.reg\" ] || { \"$0\" wineboot --init && \"$WINESERVER\" -w; }"
    ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(wine-prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300
    ENVIRONMENT "${TARN_TEST_ENVIRONMENT}"
    ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
  # Wine takes the user's language from the host's locale of that name, which a bare system lacks:
  # one of this build's own (localedef, Debian package locales).
  add_test(NAME zh-tw-locale COMMAND sh -c
    "[ -f \"$0/zh_TW.UTF-8/LC_CTYPE\" ] || { mkdir -p \"$0\" && localedef -i zh_TW -f UTF-8 \"$0/zh_TW.UTF-8\"; }"
    ${CMAKE_BINARY_DIR}/locale)
  set_tests_properties(zh-tw-locale PROPERTIES FIXTURES_SETUP zh-tw-locale TIMEOUT 120)
  set_tests_properties(UserLanguage.zh_TW PROPERTIES FIXTURES_REQUIRED zh-tw-locale)
  set_property(TEST UserLanguage.zh_TW APPEND PROPERTY ENVIRONMENT LOCPATH=${CMAKE_BINARY_DIR}/locale)
endif()

if(TARN_WINDOWS_PROGRAM AND CMAKE_CROSSCOMPILING_EMULATOR)
  # The backend's tests make real windows: a prefix of their own with Wine's display-less graphics
  # driver, so they need no X server (the other prefix keeps the plain headless Wine, where no
  # window can be made, as the program meets it without a desktop).
  set(TARN_DESKTOP_PREFIX ${CMAKE_BINARY_DIR}/wineprefix-desktop)
  add_test(NAME wine-prefix-desktop COMMAND sh -c
    "[ -f \"$WINEPREFIX/system.reg\" ] || { \"$0\" wineboot --init && \"$0\" reg add 'HKCU\\Software\\Wine\\Drivers' /v Graphics /d null /f && \"$WINESERVER\" -w; }"
    ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(wine-prefix-desktop PROPERTIES FIXTURES_SETUP wine-desktop TIMEOUT 300
    ENVIRONMENT "WINEPREFIX=${TARN_DESKTOP_PREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;WINESERVER=${wine_folder}/wineserver"
    ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
  add_test(NAME win32-backend-tests COMMAND tarn-win32-tests --gtest_brief=1)
  set_tests_properties(win32-backend-tests PROPERTIES FIXTURES_REQUIRED wine-desktop TIMEOUT 600
    ENVIRONMENT "WINEPREFIX=${TARN_DESKTOP_PREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;WINESERVER=${wine_folder}/wineserver"
    ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
  # The tray and the balloons need Wine's taskbar: a desktop with it, on a display of its own.
  add_test(NAME win32-taskbar-tests COMMAND ${CMAKE_SOURCE_DIR}/tests/unit/win32/on_taskbar.sh
    ${CMAKE_CROSSCOMPILING_EMULATOR} ${wine_folder}/wineserver ${CMAKE_BINARY_DIR}/wineprefix-taskbar
    $<TARGET_FILE:tarn-win32-tests> --gtest_brief=1 --gtest_filter=Win32Tray.*:Win32Balloon.*)
  set_tests_properties(win32-taskbar-tests PROPERTIES TIMEOUT 300)
endif()

# One process for the whole suite: starting a Windows process under Wine costs far more than a test.
add_test(NAME portable-unit-tests COMMAND tarn-unit-tests --gtest_brief=1)
foreach(test portable-unit-tests UserLanguage.zh_TW)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${TARN_TEST_ENVIRONMENT})
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine)
  set_tests_properties(${test} PROPERTIES TIMEOUT 600)
endforeach()
