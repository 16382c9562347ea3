# Balloon tips over the album lists.
list(APPEND SLEEVERY2_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/BalloonTips.cpp
)
