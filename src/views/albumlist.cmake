# The album list control, the overview pane and the list export.
list(APPEND SLEEVERY2_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AlbumListModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AlbumListDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AlbumListCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PaneOverview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExportList.cpp
)
