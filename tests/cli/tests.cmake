# End-to-end runs of the built orx-zip: the command line, real archives and exit codes,
# standard input, a pseudo-terminal for the prompt and the progress line, Ctrl-C, SIGTERM
# and SIGHUP, and archives exchanged with 7-Zip and bsdtar.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET orx-zip AND Python3_Interpreter_FOUND)
  foreach(group CommandLine RoundTrip ExitCodes Collisions Refusals Replacing PartlyPlaced PassphraseStdin NoTerminal OnATerminal
                CtrlCAtThePrompt ControlCharactersInNames
                Signals ProcessLimit OpenFileLimit FailedExtraction LongPaths LongNames UserLinks OutputThroughALink
                MovedDestination UnwritableOutput Interop)
    add_test(NAME orx_zip.${group}
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/orx_zip_e2e.py $<TARGET_FILE:orx-zip> ${group})
    set_tests_properties(orx_zip.${group} PROPERTIES LABELS e2e TIMEOUT 900 SKIP_RETURN_CODE 77)
  endforeach()
endif()
