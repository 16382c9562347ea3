# sleevery-db: the database command-line tool, and the host selection that
# the command-line tools share.
add_library(sleevery_hostoptions STATIC ${CMAKE_CURRENT_SOURCE_DIR}/HostOptions.cpp)
sleevery_target(sleevery_hostoptions)
target_link_libraries(sleevery_hostoptions PUBLIC sleevery_host_listing sleevery_host_local sleevery_host_mpd sleevery_hostapi)

add_executable(sleevery-db ${CMAKE_CURRENT_SOURCE_DIR}/SleeveryDb.cpp)
sleevery_target(sleevery-db)
target_link_libraries(sleevery-db PRIVATE sleevery_core sleevery_hostoptions)
