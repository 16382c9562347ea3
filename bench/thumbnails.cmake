# sleevery-bench-thumbnails: the disk the thumbnail cache takes after a
# build of N albums with covers, against an older build.
add_executable(sleevery-bench-thumbnails ${CMAKE_CURRENT_LIST_DIR}/thumbnails-bench.cpp)
sleevery_target(sleevery-bench-thumbnails)
target_link_libraries(sleevery-bench-thumbnails PRIVATE Qt6::Gui)
