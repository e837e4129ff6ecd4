# The embedded page and manifest (C++), the page's own tests (Vitest) and the built page
# in a real browser. Only with the desktop build, which builds the page.
if(TARGET brevane_web_assets)
  add_executable(test_web_assets ${CMAKE_CURRENT_LIST_DIR}/web_assets_test.cpp)
  target_link_libraries(test_web_assets PRIVATE brevane_web_assets PkgConfig::BROTLIDEC OpenSSL::Crypto
                                                GTest::gtest GTest::gtest_main)
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(test_web_assets PRIVATE nlohmann_json::nlohmann_json)
  target_include_directories(test_web_assets PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(test_web_assets PRIVATE BREVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                     BREVANE_ORX_ZIP="$<TARGET_FILE:orx-zip>")
  add_dependencies(test_web_assets orx-zip)
  gtest_discover_tests(test_web_assets DISCOVERY_TIMEOUT 300 PROPERTIES LABELS unit TIMEOUT 1500)
  add_test(NAME web_vitest COMMAND ${BREVANE_NPM} run --silent test
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web)
  set_tests_properties(web_vitest PROPERTIES LABELS web TIMEOUT 900)

  add_test(NAME web_browser_check
           COMMAND ${BREVANE_NODE} scripts/browser-check.mjs ${PROJECT_BINARY_DIR}/web/dist
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web)
  set_tests_properties(web_browser_check PROPERTIES LABELS web SKIP_RETURN_CODE 77 TIMEOUT 600)

  # The Notices page's builder sentence as this build states it, and in its other form.
  add_test(NAME web_builder_notice
           COMMAND ${CMAKE_COMMAND} -E env "BREVANE_BUILDER=${BREVANE_BUILDER}"
                   "BREVANE_BUILDER_COUNTRY=${BREVANE_BUILDER_COUNTRY}" ${BREVANE_NODE} scripts/builder-check.mjs ${PROJECT_BINARY_DIR}/web/dist
                   ${PROJECT_BINARY_DIR}/web/builder-check
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web)
  set_tests_properties(web_builder_notice PROPERTIES LABELS web SKIP_RETURN_CODE 77 TIMEOUT 600)

  # The test-only pages (web/browser-tests), built into this build tree, never into the program.
  add_test(NAME web_browser_tests
           COMMAND ${BREVANE_NODE} browser-tests/run.mjs ${PROJECT_BINARY_DIR}/web/browser-tests
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web)
  set_tests_properties(web_browser_tests PROPERTIES LABELS web SKIP_RETURN_CODE 77 TIMEOUT 1200)
endif()

# The packaging files: desktop entry, file-manager menus and extension, MIME package, icon.
find_program(BREVANE_PYTHON3 python3)
if(BREVANE_PYTHON3)
  set(icon_png)
  if(TARGET brevane_icon_png)
    set(icon_png ${PROJECT_BINARY_DIR}/web/brevane.png)
  endif()
  add_test(NAME packaging_check
           COMMAND ${BREVANE_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/packaging_check.py
                   ${PROJECT_SOURCE_DIR}/packaging/linux ${icon_png})
  set_tests_properties(packaging_check PROPERTIES LABELS packaging TIMEOUT 900)
endif()

# The user build as `scripts/project main` leaves it (only the two programs built) installs with
# the README's command: nothing is built again here, the install itself is what is checked.
if(BREVANE_PYTHON3 AND BREVANE_USER_BUILD_DIR)
  add_test(NAME user_build_installs
           COMMAND ${BREVANE_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/install_check.py ${CMAKE_COMMAND}
                   ${BREVANE_USER_BUILD_DIR} ${PROJECT_SOURCE_DIR}/packaging/linux ${PROJECT_VERSION})
  set_tests_properties(user_build_installs PROPERTIES LABELS packaging TIMEOUT 600)
endif()
