# sleevery-bench-pictures: what a build costs over one album whose cover
# claims a huge size in a few bytes, against an older sleevery-db.
add_executable(sleevery-bench-pictures ${CMAKE_CURRENT_LIST_DIR}/pictures-bench.cpp)
sleevery_target(sleevery-bench-pictures)
target_link_libraries(sleevery-bench-pictures PRIVATE sleevery_testpictures Qt6::Gui)
