# A short libFuzzer run of the e-mail reader, when a fuzz build is given
# (-DBREVANE_FUZZ_DIR=<build-fuzz>), on a temporary copy of its seed corpus.
if(BREVANE_FUZZ_DIR)
  add_test(NAME fuzz_email_reader_fuzz
           COMMAND sh -c "d=$(mktemp -d) && cp \"$1\"/* \"$d\"/ && \"$0\" -max_total_time=15 \"$d\"; rc=$?; rm -rf \"$d\"; exit $rc"
                   ${BREVANE_FUZZ_DIR}/fuzz/email_reader_fuzz ${PROJECT_SOURCE_DIR}/fuzz/corpus/email_reader_fuzz)
  set_tests_properties(fuzz_email_reader_fuzz PROPERTIES LABELS fuzz TIMEOUT 120)
endif()
