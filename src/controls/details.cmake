# The splitter bar and the date picker of the album details pane.
list(APPEND SLEEVERY2_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SplitterCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DatePicker.cpp
)
