# sleevery-bench-mpd-network: database builds through MPD direct and through
# a proxy adding 10 ms each way, and the shell window's GUI thread while
# every MPD answer is 5 s late.
if(TARGET sleevery_shell AND TARGET sleevery-db AND TARGET sleevery-mklibrary)
  add_executable(sleevery-bench-mpd-network
    ${CMAKE_CURRENT_LIST_DIR}/mpd-network.cpp
    ${PROJECT_SOURCE_DIR}/tests/host_mpd/MpdServer.cpp)
  sleevery_target(sleevery-bench-mpd-network)
  target_include_directories(sleevery-bench-mpd-network PRIVATE ${PROJECT_SOURCE_DIR}/tests/host_mpd)
  target_link_libraries(sleevery-bench-mpd-network PRIVATE sleevery_shell PkgConfig::MPDCLIENT Qt6::Widgets)
  add_dependencies(sleevery-bench-mpd-network sleevery-db sleevery-mklibrary)
endif()
