# morvek_embed_directory(OUTPUT_SOURCE DIR HEADER NAMESPACE FUNCTION [DEPENDS ...])
# Adds a build step that writes OUTPUT_SOURCE, a C++ source defining NAMESPACE::FUNCTION()
# over every file under DIR (see embed_files.cmake). DEPENDS names what must trigger a new
# embedding besides the script itself.
function(morvek_embed_directory output_source)
  cmake_parse_arguments(PARSE_ARGV 1 embed "" "DIR;HEADER;NAMESPACE;FUNCTION;COMMENT" "DEPENDS")
  add_custom_command(
    OUTPUT ${output_source}
    COMMAND ${CMAKE_COMMAND} -DDIR=${embed_DIR} -DOUTPUT=${output_source}
            -DHEADER=${embed_HEADER} -DNAMESPACE=${embed_NAMESPACE} -DFUNCTION=${embed_FUNCTION}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${embed_DEPENDS} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "${embed_COMMENT}"
    VERBATIM)
endfunction()
