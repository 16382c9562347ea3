# sleevery-mkguide: the user guide's HTML page, made at build time.
add_executable(sleevery-mkguide mkguide/main.cpp)
sleevery_target(sleevery-mkguide)
target_link_libraries(sleevery-mkguide PRIVATE Qt6::Gui)
