# sleevery2: the plug-in library the host shell loads with dlopen.
file(GLOB _sleevery2_plugin_sources ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
# The window-free services belong to sleevery_base.
list(FILTER _sleevery2_plugin_sources EXCLUDE REGEX
  "/(Services|RegSettings|SleeveryCore|GeneralSettings|HostValues|SkinColours)[^/]*\\.cpp$")
set(SLEEVERY2_SOURCES ${_sleevery2_plugin_sources})

file(GLOB _sleevery2_parts
  ${PROJECT_SOURCE_DIR}/src/views/*.cmake
  ${PROJECT_SOURCE_DIR}/src/dialogs/*.cmake
  ${PROJECT_SOURCE_DIR}/src/controls/*.cmake)
foreach(_part ${_sleevery2_parts})
  include(${_part})
endforeach()

add_library(sleevery2 SHARED ${SLEEVERY2_SOURCES})
sleevery_target(sleevery2)
set_target_properties(sleevery2 PROPERTIES
  AUTOMOC ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
# Private: a program or test linking the plug-in uses the one copy of these
# libraries inside it, never a second one of its own.
target_link_libraries(sleevery2 PRIVATE
  sleevery_core sleevery_base sleevery_platform_gui Qt6::Widgets ${CMAKE_DL_LIBS})
