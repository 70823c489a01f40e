# The child program the application's crash test starts.
add_executable(quillo_app_child ${CMAKE_CURRENT_SOURCE_DIR}/Classes/QuilloAppChild.cpp)
target_link_libraries(quillo_app_child PRIVATE quillo_classes)
if(TARGET QuilloAppTest)
  add_dependencies(QuilloAppTest quillo_app_child)
  target_compile_definitions(QuilloAppTest PRIVATE QUILLO_APP_CHILD="$<TARGET_FILE:quillo_app_child>")
endif()
