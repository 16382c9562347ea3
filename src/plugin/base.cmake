# sleevery_base: the window-free controller services, the settings store and
# the settings groups of the controller. Headless: tools and tests link it.
add_library(sleevery_base STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SleeveryCore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeneralSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostValues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkinColours.cpp)
sleevery_target(sleevery_base)
target_link_libraries(sleevery_base PUBLIC sleevery_platform sleevery_hostapi Qt6::Core)
