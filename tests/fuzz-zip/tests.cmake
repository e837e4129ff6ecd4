# Short libFuzzer runs of the ZIP reader targets, when a fuzz build is given
# (-DBREVANE_FUZZ_DIR=<build-fuzz>). Each run works on a temporary copy of the seed
# corpus, so the checked-in seeds never change.
if(BREVANE_FUZZ_DIR)
  foreach(target zip_directory_fuzz zip_extract_fuzz)
    add_test(NAME fuzz_${target}
             COMMAND sh -c "d=$(mktemp -d) && cp \"$1\"/* \"$d\"/ && \"$0\" -max_total_time=15 \"$d\"; rc=$?; rm -rf \"$d\"; exit $rc"
                     ${BREVANE_FUZZ_DIR}/fuzz/${target} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target})
    set_tests_properties(fuzz_${target} PROPERTIES LABELS fuzz TIMEOUT 120)
  endforeach()
endif()
