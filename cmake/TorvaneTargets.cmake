# Shared build settings of the project's own targets.

add_library(torvane_options INTERFACE)
if(MSVC)
    target_compile_options(torvane_options INTERFACE /utf-8 /W4 /permissive-)
    if(TORVANE_WERROR)
        target_compile_options(torvane_options INTERFACE /WX)
    endif()
else()
    target_compile_options(torvane_options INTERFACE -Wall -Wextra)
    if(TORVANE_WERROR)
        target_compile_options(torvane_options INTERFACE -Werror)
    endif()
    if(TORVANE_FUZZ)
        if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
            message(FATAL_ERROR "TORVANE_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
        endif()
        # Every library of the project is instrumented for the fuzzer's
        # coverage; the fuzzer programs link libFuzzer itself.
        target_compile_options(torvane_options INTERFACE
            -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
        target_link_options(torvane_options INTERFACE -fsanitize=address,undefined)
    elseif(TORVANE_SANITIZE)
        target_compile_options(torvane_options INTERFACE
            -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
        target_link_options(torvane_options INTERFACE -fsanitize=address,undefined)
    endif()
endif()


# torvane_folder_library(<name> [DEPS targets...])
# One static library per source folder, named torvane_<name>, made of every
# .cpp/.h of the folder (new files are picked up at the next build).
# A folder without sources yet gives an interface library, so that programs
# and tests can link every folder from the start.
function(torvane_folder_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
    set(target torvane_${name})
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    set(cpp_sources ${sources})
    list(FILTER cpp_sources INCLUDE REGEX "\\.(cpp|qrc)$")
    if(cpp_sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
        target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE torvane_options)
        # moc only runs again when a file it read before has changed, so a
        # class added after the first build would never be moc'ed. The list
        # of the folder's files is kept in a file that moc's run depends on:
        # it changes exactly when a file is added or removed.
        set(list_file "${CMAKE_CURRENT_BINARY_DIR}/torvane_${name}_files.cmake")
        string(REPLACE ";" "\n# " listed "${sources}")
        file(CONFIGURE OUTPUT "${list_file}" CONTENT "# ${listed}\n")
        include("${list_file}")
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}")
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
endfunction()
