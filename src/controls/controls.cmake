# The controls kit of the plug-in: the editable list box.
list(APPEND SLEEVERY2_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ListBoxEx.cpp
)
