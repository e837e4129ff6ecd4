# The desktop shell under a real display (Xvfb): the probe with test commands, and the
# real program with its test hook (a test build: BREVANE_TEST_HOOKS).
# Every TIMEOUT here only stops a check that hangs: each is sized for a machine shared with twice
# as many busy processes as it has cores, where one start of the window can take 25 s.
if(TARGET brevane_desktop AND TARGET brevane)
  pkg_check_modules(X11_FOR_TESTS IMPORTED_TARGET x11)
  pkg_check_modules(GTK_FOR_TESTS IMPORTED_TARGET gtk+-3.0)
  add_executable(x11_window ${CMAKE_CURRENT_LIST_DIR}/probe/x11_window.cpp)
  target_link_libraries(x11_window PRIVATE PkgConfig::X11_FOR_TESTS)
  add_executable(drag_source ${CMAKE_CURRENT_LIST_DIR}/probe/drag_source.cpp)
  target_link_libraries(drag_source PRIVATE PkgConfig::GTK_FOR_TESTS)
  add_executable(window_shot ${CMAKE_CURRENT_LIST_DIR}/probe/window_shot.cpp)
  target_link_libraries(window_shot PRIVATE PkgConfig::X11_FOR_TESTS ZLIB::ZLIB)
  add_executable(shell_probe ${CMAKE_CURRENT_LIST_DIR}/probe/shell_probe.cpp)
  target_link_libraries(shell_probe PRIVATE brevane_desktop brevane_test_page)

  find_program(XVFB_RUN xvfb-run)
  find_program(XDOTOOL xdotool)
  find_package(Python3 COMPONENTS Interpreter)
  if(BREVANE_TEST_HOOKS AND XVFB_RUN AND XDOTOOL AND Python3_FOUND)
    add_test(NAME desktop_shell_under_xvfb
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x900x24 -noreset"
                     ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/probe/desktop_itest.py
                     $<TARGET_FILE:brevane> $<TARGET_FILE:shell_probe> $<TARGET_FILE:x11_window>
                     $<TARGET_FILE:drag_source>)
    set_tests_properties(desktop_shell_under_xvfb PROPERTIES LABELS integration TIMEOUT 1200)
    # The program users run (configured without test options) holds no hook.
    if(BREVANE_USER_BUILD_DIR)
      add_test(NAME user_build_has_no_hook
               COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/probe/no_hook_check.py
                       $<TARGET_FILE:brevane> ${BREVANE_USER_BUILD_DIR}/apps/brevane)
      set_tests_properties(user_build_has_no_hook PROPERTIES LABELS integration TIMEOUT 300)
    endif()

    # The whole desktop experience in the real window: encrypt, e-mail drafts, dropped e-mails,
    # extract, start-up verbs and the close question; screenshots land in the build folder.
    add_test(NAME desktop_pages_under_xvfb
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x900x24 -noreset"
                     ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/probe/pages_e2e.py
                     $<TARGET_FILE:brevane> $<TARGET_FILE:x11_window> $<TARGET_FILE:drag_source>
                     $<TARGET_FILE:window_shot> ${PROJECT_BINARY_DIR}/screenshots)
    set_tests_properties(desktop_pages_under_xvfb PROPERTIES LABELS integration TIMEOUT 1200)

    # What a screen reader hears in the real window, read off the accessibility bus of a private
    # session. The listener needs a Python with PyGObject and the AT-SPI typelib: the one found
    # above may be another build of Python, so the system's is tried too; with none the check skips.
    find_program(DBUS_RUN_SESSION dbus-run-session)
    if(DBUS_RUN_SESSION)
      set(BREVANE_A11Y_PYTHON "")
      foreach(candidate ${Python3_EXECUTABLE} /usr/bin/python3)
        execute_process(COMMAND ${candidate} -c "import gi; gi.require_version('Atspi', '2.0')"
                        RESULT_VARIABLE no_atspi OUTPUT_QUIET ERROR_QUIET)
        if(no_atspi EQUAL 0)
          set(BREVANE_A11Y_PYTHON ${candidate})
          break()
        endif()
      endforeach()
      add_test(NAME desktop_announcements_under_xvfb
               COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x900x24 -noreset"
                       ${DBUS_RUN_SESSION} -- ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/probe/announce_itest.py
                       $<TARGET_FILE:brevane> $<TARGET_FILE:x11_window> "${BREVANE_A11Y_PYTHON}")
      set_tests_properties(desktop_announcements_under_xvfb PROPERTIES LABELS integration TIMEOUT 900
                           SKIP_RETURN_CODE 77)
    endif()
  endif()
endif()

# The desktop unit tests use the library tests' scratch folders.
if(TARGET test_desktop)
  target_sources(test_desktop PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../archive-crypto/support/fs_scratch.cpp)
endif()

# Jobs and the close question through the real commands, with the test page.
if(TARGET brevane_desktop AND TARGET x11_window)
  add_executable(jobs_probe ${CMAKE_CURRENT_LIST_DIR}/probe/jobs_probe.cpp)
  target_link_libraries(jobs_probe PRIVATE brevane_desktop brevane_test_page)
  if(BREVANE_TEST_HOOKS AND XVFB_RUN AND XDOTOOL AND Python3_FOUND)
    add_test(NAME desktop_jobs_under_xvfb
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x900x24 -noreset"
                     ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/probe/jobs_itest.py
                     $<TARGET_FILE:jobs_probe> $<TARGET_FILE:x11_window>)
    set_tests_properties(desktop_jobs_under_xvfb PROPERTIES LABELS integration TIMEOUT 900)
  endif()
endif()

# Desktop services of the real program under Xvfb (test build with its hook).
if(TARGET brevane AND TARGET x11_window AND TARGET drag_source AND BREVANE_TEST_HOOKS AND XVFB_RUN AND XDOTOOL
   AND Python3_FOUND)
  add_test(NAME desktop_services_under_xvfb
           COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x900x24 -noreset"
                   ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/probe/services_itest.py
                   $<TARGET_FILE:brevane> $<TARGET_FILE:x11_window> $<TARGET_FILE:drag_source>)
  set_tests_properties(desktop_services_under_xvfb PROPERTIES LABELS integration TIMEOUT 900)

  # The desktop session ending (SIGTERM, SIGHUP) while jobs run.
  add_test(NAME desktop_session_end_under_xvfb
           COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x900x24 -noreset"
                   ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/probe/session_end_itest.py $<TARGET_FILE:brevane>)
  set_tests_properties(desktop_session_end_under_xvfb PROPERTIES LABELS integration TIMEOUT 900)
endif()

# "Show in folder" for a file through a stand-in file manager on a private session bus.
find_program(DBUS_RUN_SESSION dbus-run-session)
if(TARGET brevane_desktop AND DBUS_RUN_SESSION)
  add_executable(test_desktop_bus ${CMAKE_CURRENT_LIST_DIR}/bus/file_manager_test.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/support/opener_stand_in.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/../archive-crypto/support/fs_scratch.cpp)
  target_link_libraries(test_desktop_bus PRIVATE brevane_desktop GTest::gtest GTest::gtest_main)
  target_include_directories(test_desktop_bus PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME desktop_file_manager_on_private_bus
           COMMAND ${DBUS_RUN_SESSION} -- $<TARGET_FILE:test_desktop_bus>)
  set_tests_properties(desktop_file_manager_on_private_bus PROPERTIES
                       LABELS unit ENVIRONMENT "BREVANE_PRIVATE_BUS=1;${BREVANE_TEST_ENVIRONMENT}" TIMEOUT 1500)
endif()

# A window started with inputs (the file manager's verbs) never shows a frame that says there are
# none, with either renderer: judged on the frames on screen.
if(TARGET brevane AND TARGET x11_window AND BREVANE_TEST_HOOKS AND XVFB_RUN AND Python3_FOUND)
  add_test(NAME desktop_launch_frames_under_xvfb
           COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x900x24 -noreset"
                   ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/probe/launch_frames_itest.py
                   $<TARGET_FILE:brevane> $<TARGET_FILE:x11_window>)
  set_tests_properties(desktop_launch_frames_under_xvfb PROPERTIES LABELS integration TIMEOUT 900)
endif()

# Keys and clicks given to the window: at its first paint, before the page's script has taken it
# over (a click there on a control the live page has moved), and on the live page; and a page
# whose script never runs. With WebKit's GPU renderer off
# and on. The display repeats no key: xdotool's key held down while a busy machine keeps it
# waiting would otherwise type its character again.
if(TARGET brevane AND TARGET x11_window AND TARGET orx-zip AND BREVANE_TEST_HOOKS AND XVFB_RUN AND XDOTOOL
   AND Python3_FOUND)
  foreach(check first_input first_click clicks)
    add_test(NAME desktop_${check}_under_xvfb
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x900x24 -noreset -r"
                     ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/probe/${check}_itest.py
                     $<TARGET_FILE:brevane> $<TARGET_FILE:x11_window> $<TARGET_FILE:orx-zip>)
    set_tests_properties(desktop_${check}_under_xvfb PROPERTIES LABELS integration TIMEOUT 1200)
  endforeach()
  # What an assistive technology can do in a window whose page never went live is read off the
  # accessibility bus of a private session (the Python found above for the announcement check).
  if(DBUS_RUN_SESSION AND BREVANE_A11Y_PYTHON)
    set(a11y_session ${DBUS_RUN_SESSION} --)
  else()
    set(a11y_session "")
  endif()
  add_test(NAME desktop_never_live_under_xvfb
           COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x900x24 -noreset -r"
                   ${a11y_session} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/probe/never_live_itest.py
                   $<TARGET_FILE:brevane> $<TARGET_FILE:x11_window> $<TARGET_FILE:orx-zip> "${BREVANE_A11Y_PYTHON}")
  set_tests_properties(desktop_never_live_under_xvfb PROPERTIES LABELS integration TIMEOUT 1200)
  # Files dragged from another program onto the window before its page is live.
  if(TARGET drag_source)
    add_test(NAME desktop_drops_before_live_under_xvfb
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x900x24 -noreset -r"
                     ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/probe/drops_itest.py
                     $<TARGET_FILE:brevane> $<TARGET_FILE:x11_window> $<TARGET_FILE:orx-zip>
                     $<TARGET_FILE:drag_source>)
    set_tests_properties(desktop_drops_before_live_under_xvfb PROPERTIES LABELS integration TIMEOUT 1200)
  endif()
endif()
