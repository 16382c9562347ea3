# sleevery-bench-covers: the real sleevery and sleevery-db over a library
# of 10,000 albums with 500x500 covers, against an older build.
add_executable(sleevery-bench-covers ${CMAKE_CURRENT_LIST_DIR}/covers-bench.cpp)
sleevery_target(sleevery-bench-covers)
target_link_libraries(sleevery-bench-covers PRIVATE sleevery_mklibrary_lib PkgConfig::TAGLIB Qt6::Gui)
