# The manifest parser: its own target so that the fuzz build needs nothing else of manifest/.
# Included from this folder's CMakeLists.txt.
add_library(morvek_app_manifest_parser ${CMAKE_CURRENT_LIST_DIR}/manifest_parser.cpp)
target_link_libraries(morvek_app_manifest_parser
  PUBLIC morvek_app_records
  PRIVATE morvek_base nlohmann_json::nlohmann_json fmt::fmt)

if(MORVEK_FUZZ)
  add_executable(manifest_parser_fuzz ${CMAKE_CURRENT_LIST_DIR}/manifest_parser_fuzz.cpp)
  target_link_libraries(manifest_parser_fuzz PRIVATE morvek_app_manifest_parser
                        nlohmann_json::nlohmann_json)
  target_link_options(manifest_parser_fuzz PRIVATE -fsanitize=fuzzer)
endif()
