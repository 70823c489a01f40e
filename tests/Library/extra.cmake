# Extra pieces for the Library tests: the loopback HTTP server library, the
# child program the crash tests start, and the archive fuzzer.

pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
foreach(test HTTPEaterTest AnalyticsAPITest AnalyticsUploadTest)
  if(TARGET ${test})
    target_link_libraries(${test} PRIVATE PkgConfig::HTTPLIB)
  endif()
endforeach()

add_executable(analytics_child ${CMAKE_CURRENT_SOURCE_DIR}/Library/AnalyticsChild.cpp)
target_link_libraries(analytics_child PRIVATE quillo_library)
if(TARGET AnalyticsAPITest)
  add_dependencies(AnalyticsAPITest analytics_child)
  target_compile_definitions(AnalyticsAPITest PRIVATE QUILLO_ANALYTICS_CHILD="$<TARGET_FILE:analytics_child>")
endif()

if(QUILLO_BUILD_FUZZERS)
  add_executable(analytics_archive_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/Library/ArchiveFuzzer.cpp)
  target_compile_options(analytics_archive_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(analytics_archive_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(analytics_archive_fuzzer PRIVATE quillo_library)
endif()
