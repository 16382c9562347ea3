# sleevery-db-bench: database build and load over a synthetic library.
add_executable(sleevery-db-bench ${CMAKE_CURRENT_SOURCE_DIR}/db-bench.cpp)
sleevery_target(sleevery-db-bench)
target_link_libraries(sleevery-db-bench PRIVATE sleevery_database sleevery_host_listing Qt6::Core)
