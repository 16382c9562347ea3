# Sources of the template tokens and the artwork search, built into
# sleevery_core (src/database/CMakeLists.txt includes this file).
list(APPEND SLEEVERY_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/TokenParser.cpp
  ${PROJECT_SOURCE_DIR}/src/database/Artwork.cpp
)
