# A short libFuzzer run of every fuzz target, when a fuzz build is given
# (-DBREVANE_FUZZ_DIR=<build-fuzz>; built separately with clang, see scripts/project). Each run
# works on a temporary copy of the target's seed corpus, so the inputs it finds never join
# the checked-in seeds.
if(BREVANE_FUZZ_DIR)
  file(GLOB FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(src IN LISTS FUZZ_TARGET_SOURCES)
    get_filename_component(target ${src} NAME_WE)
    add_test(NAME fuzz_${target}
             COMMAND sh -c "d=$(mktemp -d) && cp \"$1\"/* \"$d\"/ && \"$0\" -max_total_time=15 \"$d\"; rc=$?; rm -rf \"$d\"; exit $rc"
                     ${BREVANE_FUZZ_DIR}/fuzz/${target} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target})
    # The run itself is 15 s of fuzzing; the limit only stops one that hangs, with room for a
    # busy machine's slow start and seed corpus.
    set_tests_properties(fuzz_${target} PROPERTIES LABELS fuzz TIMEOUT 600)
  endforeach()
endif()
