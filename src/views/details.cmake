# The album details pane: trees, album information, tracks, track details.
list(APPEND SLEEVERY2_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AlbumTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AlbumInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrackDetails.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PaneAlbumDetails.cpp
)
