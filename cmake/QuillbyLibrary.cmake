# quillby_library(<folder> [DEPENDS targets...] [EXCLUDE sub-folders...])
# Builds one static library from the .cpp files of a folder and its sub-folders (but those
# EXCLUDE names, built otherwise). A folder without sources yet becomes an interface library so
# that its dependants link alike.
function(quillby_library name)
    cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    file(GLOB_RECURSE forms CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.ui")
    foreach(excluded IN LISTS ARG_EXCLUDE)
        foreach(list sources headers forms)
            list(FILTER ${list} EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${excluded}/")
        endforeach()
    endforeach()
    set(target quillby_${name})
    if(sources)
        add_library(${target} STATIC ${sources} ${headers} ${forms})
        target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
    endif()
endfunction()

# A test's time limit; instrumented builds run several times slower.
if(QUILLBY_SANITIZE)
    set(QUILLBY_TEST_TIMEOUT 900)
else()
    set(QUILLBY_TEST_TIMEOUT 120)
endif()

# quillby_test(<name> SOURCES files... DEPENDS targets... [PROCESSORS n])
# One test executable, its tests discovered into ctest. PROCESSORS tells ctest
# how many cores one of its tests keeps busy (a web engine keeps two), so that
# a parallel run does not start more than the machine can carry.
function(quillby_test name)
    cmake_parse_arguments(ARG "" "PROCESSORS" "SOURCES;DEPENDS" ${ARGN})
    if(NOT ARG_PROCESSORS)
        set(ARG_PROCESSORS 1)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE quillby_testsupport ${ARG_DEPENDS})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${QUILLBY_TEST_TIMEOUT}
                         PROCESSORS ${ARG_PROCESSORS})
endfunction()
