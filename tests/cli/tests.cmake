# End-to-end runs of the built orx-zip: the command line, real archives and exit codes,
# standard input, a pseudo-terminal for the prompt and the progress line, Ctrl-C, SIGTERM
# and SIGHUP, and archives exchanged with 7-Zip and bsdtar.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET orx-zip AND Python3_Interpreter_FOUND)
  foreach(group CommandLine RoundTrip ExitCodes Collisions Refusals Replacing PartlyPlaced PassphraseStdin NoTerminal OnATerminal
                TypingAPassphrase CtrlCAtThePrompt CtrlCAsTheWaitBegins ControlCharactersInNames
                Signals CancelDuringTheWalk ProcessLimit OpenFileLimit FailedExtraction LongPaths LongNames UserLinks OutputThroughALink
                MovedDestination UnwritableOutput Interop)
    add_test(NAME orx_zip.${group}
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/orx_zip_e2e.py $<TARGET_FILE:orx-zip> ${group})
    # The limit only stops a group that hangs: above its runs' own hang guards, with room for a
    # group's work in the ThreadSanitizer build on a busy machine (Signals: 5 minutes at load 25).
    set_tests_properties(orx_zip.${group} PROPERTIES LABELS e2e TIMEOUT 1800 SKIP_RETURN_CODE 77)
  endforeach()
endif()
# The orx-zip users run (configured without test options) holds no hook: neither the hold of its
# wait for input nor the gate through which the end-to-end runs hold its walks.
if(TARGET orx-zip AND Python3_Interpreter_FOUND AND BREVANE_TEST_HOOKS AND BREVANE_USER_BUILD_DIR)
  add_test(NAME orx_zip_user_build_has_no_hook
           COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/desktop/probe/no_hook_check.py
                   $<TARGET_FILE:orx-zip> ${BREVANE_USER_BUILD_DIR}/apps/orx-zip)
  set_tests_properties(orx_zip_user_build_has_no_hook PROPERTIES LABELS integration TIMEOUT 300)
endif()
