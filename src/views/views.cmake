# The shared views and panes of the plug-in.
list(APPEND SLEEVERY2_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CaptionBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PaneLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PaneAlbumDetails.cpp
)
