# The Options sheet and the About box.
list(APPEND SLEEVERY2_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/About.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OptionsLinks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OptionsPages.cpp
)
