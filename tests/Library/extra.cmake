# Extra pieces for the Library tests: the loopback HTTP server library, the
# child programs the crash tests start, and the archive fuzzer.

pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
foreach(test HTTPEaterTest AnalyticsAPITest AnalyticsSessionTest)
  if(TARGET ${test})
    target_link_libraries(${test} PRIVATE PkgConfig::HTTPLIB)
  endif()
endforeach()
