# Writes the default resources (string table, font, and the image pack when the build makes one) into a
# built executable, so it runs as it is. Operators replace them later with resource-tool and quillmark.
set(BRIGHTMOOR_DEFAULT_FONT /usr/share/fonts/opentype/inter/Inter-Medium.otf CACHE FILEPATH
    "OpenType font embedded as the INTER resource")
set(BRIGHTMOOR_STRING_TABLE ${PROJECT_SOURCE_DIR}/resources/strings.txt)

# brightmoor_embed_default_resources(TARGET [PACK file PACK_TARGET target] [WINDOW_ART KEY=FILE...])
# WINDOW_ART: the pictures the window description carries (made with the pack, by PACK_TARGET).
function(brightmoor_embed_default_resources target)
    cmake_parse_arguments(EMBED "" "PACK;PACK_TARGET" "WINDOW_ART" ${ARGN})
    set(inputs ${BRIGHTMOOR_STRING_TABLE} ${BRIGHTMOOR_DEFAULT_FONT})
    set(arguments --strings ${BRIGHTMOOR_STRING_TABLE} --data INTER=${BRIGHTMOOR_DEFAULT_FONT})
    if(EMBED_PACK)
        list(APPEND inputs ${EMBED_PACK})
        list(APPEND arguments --data 1=${EMBED_PACK})
        add_dependencies(${target} ${EMBED_PACK_TARGET})
    endif()
    foreach(assignment IN LISTS EMBED_WINDOW_ART)
        string(REGEX REPLACE "^[^=]*=" "" art_file ${assignment})
        list(APPEND inputs ${art_file})
        list(APPEND arguments --data ${assignment})
    endforeach()
    add_dependencies(${target} resource-tool)
    # A changed input relinks the target, which runs the step below again.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${inputs})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND resource-tool $<TARGET_FILE:${target}> set ${arguments}
        COMMENT "Embedding default resources into ${target}"
        VERBATIM)
endfunction()
