# Each library of src/ exposes only its own headers. Including "engine/..." from a library that does not
# link the engine fails to compile instead of working by accident, because no target puts src/ itself on
# the include path: every library gets a folder of its own in the build tree that holds links to the
# folders (or single headers) it offers, under their paths relative to src/.
function(brightmoor_expose_headers target)
    set(root ${CMAKE_BINARY_DIR}/exposed/${target})
    foreach(path IN LISTS ARGN)
        if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${path})
            message(FATAL_ERROR "${target} exposes src/${path}, which does not exist")
        endif()
        get_filename_component(parent ${root}/${path} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(REMOVE ${root}/${path})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${path} ${root}/${path} SYMBOLIC)
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()
