# sleevery-bench-views: search, sort, view switch and scrolling of the
# overview with 10,000 albums, on the real widgets offscreen.
if(TARGET sleevery2)
  add_executable(sleevery-bench-views ${CMAKE_CURRENT_LIST_DIR}/views-overview.cpp)
  sleevery_target(sleevery-bench-views)
  target_link_libraries(sleevery-bench-views PRIVATE sleevery2 Qt6::Widgets)
endif()
