# sleevery-settings-bench: reading a settings file with long continued values.
add_executable(sleevery-settings-bench ${CMAKE_CURRENT_SOURCE_DIR}/settings-bench.cpp)
sleevery_target(sleevery-settings-bench)
target_link_libraries(sleevery-settings-bench PRIVATE sleevery_platform)
