# The program's layers. Every library and program of the program's folders says which layer it
# belongs to; cmake/CheckLayers.cmake (the CTest test "layering") reads what this file writes at
# configure time and checks the folder graph of the #include lines and the graph of the links
# against the order, top down:
#
#   top      app/: the main window and the program
#   window   browse/, search/, export/, about/: the windows; one may use another (no cycles)
#   widgets  widgets/: the helpers every window uses
#   core     search/ and export/ cores: window-free, no widget header
#   engine   db/: no Qt at all
#   base     product/: the product's fixed texts
#
# A "tool" is a program of its own in a program folder (it links no library of the program).

# lumetra_layer(target layer): target belongs to layer (one of the names above).
function(lumetra_layer target layer)
  set(known top window widgets core engine base tool)
  if(NOT layer IN_LIST known)
    message(FATAL_ERROR "lumetra_layer: unknown layer '${layer}' for ${target}")
  endif()
  set_property(TARGET ${target} PROPERTY LUMETRA_LAYER ${layer})
  set_property(GLOBAL APPEND PROPERTY LUMETRA_LAYERED_TARGETS ${target})
endfunction()

# The names of the headers of Qt's widget and GUI modules, which no core may include.
function(lumetra_qt_gui_headers out)
  set(names "")
  foreach(module Widgets Gui)
    get_target_property(dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir IN LISTS dirs)
      if(dir MATCHES "/Qt${module}$" AND IS_DIRECTORY "${dir}")
        file(GLOB headers RELATIVE "${dir}" "${dir}/*")
        list(APPEND names ${headers})
      endif()
    endforeach()
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "lumetra_qt_gui_headers: the headers of QtWidgets and QtGui were not found")
  endif()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Writes what CheckLayers.cmake reads: each layered target's layer, folder, sources and direct
# links, and the widget headers.
function(lumetra_write_layer_manifest path)
  get_property(targets GLOBAL PROPERTY LUMETRA_LAYERED_TARGETS)
  set(text "# Written by cmake/Layers.cmake at configure time; read by cmake/CheckLayers.cmake.\n")
  string(APPEND text "set(LAYER_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")\n")
  string(APPEND text "set(LAYER_TARGETS \"${targets}\")\n")
  foreach(target IN LISTS targets)
    get_target_property(layer ${target} LUMETRA_LAYER)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${dir}")
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(sources "")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(sources ${target} SOURCES)
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    set(files "")
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.(cpp|c|h)$")
        if(NOT IS_ABSOLUTE "${source}")
          set(source "${dir}/${source}")
        endif()
        file(RELATIVE_PATH source "${CMAKE_SOURCE_DIR}" "${source}")
        list(APPEND files "${source}")
      endif()
    endforeach()
    set(direct "")
    foreach(link IN LISTS links)
      # $<LINK_ONLY:x> and the like name a link all the same.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
      if(link AND NOT link MATCHES "-NOTFOUND$")
        list(APPEND direct "${link}")
      endif()
    endforeach()
    string(APPEND text "set(LAYER_KIND_${target} \"${layer}\")\n")
    string(APPEND text "set(LAYER_FOLDER_${target} \"${folder}\")\n")
    string(APPEND text "set(LAYER_SOURCES_${target} \"${files}\")\n")
    string(APPEND text "set(LAYER_LINKS_${target} \"${direct}\")\n")
  endforeach()
  lumetra_qt_gui_headers(gui)
  string(APPEND text "set(LAYER_GUI_HEADERS \"${gui}\")\n")
  file(WRITE "${path}" "${text}")
endfunction()
