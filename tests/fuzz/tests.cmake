# The fuzz targets, run briefly over a copy of their seed corpus (new inputs they find stay
# out of the source tree). Built separately with clang; see scripts/project.
if(BREVANE_FUZZ_DIR)
  foreach(target tar_reader_fuzz orx1_unpack_fuzz)
    add_test(NAME fuzz_${target}
      COMMAND bash -c "rm -rf \"$2\" && mkdir -p \"$(dirname \"$2\")\" && cp -r \"$1\" \"$2\" && exec \"$0\" -max_total_time=15 \"$2\""
              ${BREVANE_FUZZ_DIR}/fuzz/${target}
              ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target}
              ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus/${target})
    set_tests_properties(fuzz_${target} PROPERTIES LABELS fuzz TIMEOUT 120)
  endforeach()
endif()
