# sleevery-bench-covers: the real sleevery and sleevery-db over a library
# of 10,000 albums with 500x500 covers, against an older build.
add_executable(sleevery-bench-covers ${CMAKE_CURRENT_LIST_DIR}/covers-bench.cpp)
sleevery_target(sleevery-bench-covers)
target_link_libraries(sleevery-bench-covers PRIVATE sleevery_mklibrary_lib PkgConfig::TAGLIB Qt6::Gui)

# Preloaded by the bench into the programs it runs: the activity log's
# lines on stderr, for the stage times of an open.
add_library(sleevery-bench-logecho MODULE ${CMAKE_CURRENT_LIST_DIR}/log-echo.cpp)
sleevery_target(sleevery-bench-logecho)
target_link_libraries(sleevery-bench-logecho PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(sleevery-bench-covers sleevery-bench-logecho)
