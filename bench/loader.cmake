# sleevery-bench-loader: background picture loading speed and GUI
# responsiveness while a large database and its covers load.
if(TARGET sleevery2 AND TARGET sleevery_host_listing)
  add_executable(sleevery-bench-loader ${CMAKE_CURRENT_LIST_DIR}/loader-main.cpp)
  sleevery_target(sleevery-bench-loader)
  target_link_libraries(sleevery-bench-loader PRIVATE sleevery2 sleevery_host_listing Qt6::Widgets)
endif()
