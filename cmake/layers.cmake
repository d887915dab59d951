# The tree is a stack of layers, one folder and one library each. A layer's include path holds only
# its own folder and those of the layers that it uses, so an include that runs upward does not build.

# Lets `target` and its users include the files of `folder` as "<prefix>/...", and nothing beside it.
function(velk_expose_folder target scope folder prefix)
  set(root "${PROJECT_BINARY_DIR}/include/${target}")
  cmake_path(GET prefix PARENT_PATH parent)
  file(MAKE_DIRECTORY "${root}/${parent}")
  file(CREATE_LINK "${folder}" "${root}/${prefix}" SYMBOLIC)
  target_include_directories(${target} ${scope} "${root}")
endfunction()

# velk_library(<target> <folder> <include prefix> [USES <target>...])
function(velk_library target folder prefix)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" USES)
  set(folder "${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp")
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_link_libraries(${target} ${scope} ${arg_USES})
  velk_expose_folder(${target} ${scope} "${folder}" "${prefix}")
endfunction()

# velk_layer(<name> [USES <target>...]): the library velk_<name>, made of src/<name>/.
function(velk_layer name)
  velk_library(velk_${name} ${name} ${name} ${ARGN})
endfunction()
