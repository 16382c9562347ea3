# sleevery-bench-mpd: a database build from a 20,000-track library through
# MPD on loopback, with seconds and bytes received.
if(TARGET sleevery_host_mpd AND TARGET sleevery_database AND TARGET sleevery-mklibrary)
  add_executable(sleevery-bench-mpd
    ${CMAKE_CURRENT_LIST_DIR}/mpd-bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/host_mpd/MpdServer.cpp)
  sleevery_target(sleevery-bench-mpd)
  target_include_directories(sleevery-bench-mpd PRIVATE ${PROJECT_SOURCE_DIR}/tests/host_mpd)
  target_link_libraries(sleevery-bench-mpd PRIVATE sleevery_host_mpd sleevery_database PkgConfig::MPDCLIENT)
  add_dependencies(sleevery-bench-mpd sleevery-mklibrary)
endif()
