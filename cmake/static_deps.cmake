# Points the imported ICU, RE2 and pugixml targets at their static archives,
# so every module that links them keeps linking the same target names.
# Falls back to the shared libraries when an archive is missing.
function(vexo_use_static_archives target)
  set(archives "")
  foreach(lib IN LISTS ARGN)
    find_library(VEXO_STATIC_${lib} NAMES lib${lib}.a)
    if(NOT VEXO_STATIC_${lib})
      message(STATUS "static lib${lib}.a not found: ${target} stays shared")
      return()
    endif()
    list(APPEND archives "${VEXO_STATIC_${lib}}")
  endforeach()
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES
               ${archives} ${CMAKE_DL_LIBS} Threads::Threads)
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_DIRECTORIES "")
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_OPTIONS "")
endfunction()

vexo_use_static_archives(PkgConfig::ICU icuuc icudata)
vexo_use_static_archives(PkgConfig::RE2 re2)
vexo_use_static_archives(PkgConfig::PUGIXML pugixml)

# The program's C++ runtime too: relocating the shared libstdc++ alone costs
# about as much as starting a plain C program. Only for the program itself
# (tests load C++ libraries of their own that need the shared runtime), and
# not in sanitizer builds, whose runtime must replace the allocation
# functions.
function(vexo_link_cxx_runtime_statically target)
  if(NOT VEXO_SANITIZE AND NOT VEXO_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
