# The icon sanitiser: its own target so that the fuzz build needs nothing else of manifest/.
# Included from this folder's CMakeLists.txt.
add_library(morvek_app_icon_sanitizer ${CMAKE_CURRENT_LIST_DIR}/icon_sanitizer.cpp)
target_include_directories(morvek_app_icon_sanitizer PUBLIC ${PROJECT_SOURCE_DIR}/app)
target_link_libraries(morvek_app_icon_sanitizer PRIVATE pugixml::pugixml morvek_base)

morvek_add_test(icon_sanitizer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/icon_sanitizer_test.cpp
  LIBS morvek_app_icon_sanitizer pugixml::pugixml)

if(MORVEK_FUZZ)
  add_executable(icon_sanitizer_fuzz ${CMAKE_CURRENT_LIST_DIR}/icon_sanitizer_fuzz.cpp)
  target_link_libraries(icon_sanitizer_fuzz PRIVATE morvek_app_icon_sanitizer pugixml::pugixml)
  target_link_options(icon_sanitizer_fuzz PRIVATE -fsanitize=fuzzer)
endif()
