# The dialogs of the plug-in: file dialogs and the New Database Wizard.
list(APPEND SLEEVERY2_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FileDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WizardNewDatabase.cpp
)
