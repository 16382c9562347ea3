# sleevery: the host shell program. It loads libsleevery2.so with dlopen
# after registration and is not linked against it; the plug-in keeps its
# own copy of the platform services, as a plug-in of any host does.
add_executable(sleevery
  ${CMAKE_CURRENT_LIST_DIR}/shell/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/PluginLoader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/ShellHost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/ShellWindow.cpp)
sleevery_target(sleevery)
set_target_properties(sleevery PROPERTIES AUTOMOC ON)
target_link_libraries(sleevery PRIVATE
  sleevery_host_local sleevery_host_mpd sleevery_base sleevery_platform_gui Qt6::Widgets ${CMAKE_DL_LIBS})
if(TARGET sleevery2)
  add_dependencies(sleevery sleevery2)
endif()
