# sleevery-mklibrary: synthetic libraries of small real audio files.
add_library(sleevery_mklibrary_lib STATIC mklibrary/LibraryMaker.cpp)
sleevery_target(sleevery_mklibrary_lib)
target_include_directories(sleevery_mklibrary_lib PUBLIC ${CMAKE_CURRENT_LIST_DIR}/mklibrary)
target_link_libraries(sleevery_mklibrary_lib PUBLIC PkgConfig::TAGLIB PkgConfig::GST Threads::Threads)

add_executable(sleevery-mklibrary mklibrary/main.cpp)
sleevery_target(sleevery-mklibrary)
target_link_libraries(sleevery-mklibrary PRIVATE sleevery_mklibrary_lib)
