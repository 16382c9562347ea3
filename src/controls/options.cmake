# The controls of the options sheet and the About box: the template edit
# box with the token menus, the link label and the credits scroller.
list(APPEND SLEEVERY2_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/TemplateEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Hyperlink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CreditsScroller.cpp
)
