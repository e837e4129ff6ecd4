# The embedded page and manifest (C++), the page's own tests (Vitest) and the built page
# in a real browser. Only with the desktop build, which builds the page.
if(TARGET brevane_web_assets)
  add_executable(test_web_assets ${CMAKE_CURRENT_LIST_DIR}/web_assets_test.cpp)
  target_link_libraries(test_web_assets PRIVATE brevane_web_assets PkgConfig::BROTLIDEC OpenSSL::Crypto
                                                GTest::gtest GTest::gtest_main)
  gtest_discover_tests(test_web_assets DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

endif()
