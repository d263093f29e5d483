# The layering check against small trees, each with one fault planted: it must pass the clean
# tree and fail each planted one with a message that names the fault.
#
#   cmake -DCHECK=<source>/cmake/CheckLayers.cmake -DWORK=<scratch folder> -P PlantedFaults.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED CHECK OR NOT DEFINED WORK)
  message(FATAL_ERROR "usage: cmake -DCHECK=<CheckLayers.cmake> -DWORK=<folder> -P PlantedFaults.cmake")
endif()

# The clean tree: a program on two windows (win2 uses win), a widget helper, a core on the
# engine, a second core nothing uses, and a test folder outside the program.
set(BASE_FILES
  "app/Main.cpp|#include \"win2/Other.h\"\n#include \"win/Window.h\"\n"
  "win/Window.h|#include \"core/Core.h\"\n#include <QWidget>\n"
  "win/Window.cpp|#include \"win/Window.h\"\n#include \"widgets/Helper.h\"\n"
  "win2/Other.h|#include \"win/Window.h\"\n"
  "win2/Other.cpp|#include \"win2/Other.h\"\n"
  "widgets/Helper.h|#include <QWidget>\n"
  "widgets/Helper.cpp|#include \"widgets/Helper.h\"\n"
  "core/Core.h|#include \"db/Engine.h\"\n#include <QString>\n"
  "core/Core.cpp|#include \"core/Core.h\"\n"
  "core2/Other.h|#include \"db/Engine.h\"\n"
  "core2/Other.cpp|#include \"core2/Other.h\"\n"
  "db/Types.h|#include <string>\n"
  "db/Engine.h|#include \"db/Types.h\"\n"
  "db/Engine.cpp|#include \"db/Engine.h\"\n#include <sqlite3.h>\n"
  "tests/Check.cpp|#include \"win/Window.h\"\n#include \"app/Main.h\"\n")
set(BASE_TARGETS app_main win_lib win2_lib widgets_lib core_lib other_core db_lib)
set(BASE_app_main "top|app/Main.cpp|win2_lib,win_lib")
set(BASE_win_lib "window|win/Window.cpp|widgets_lib,core_lib,Qt6::Widgets")
set(BASE_win2_lib "window|win2/Other.cpp|win_lib")
set(BASE_widgets_lib "widgets|widgets/Helper.cpp|Qt6::Widgets")
set(BASE_core_lib "core|core/Core.cpp|db_lib,Qt6::Core")
set(BASE_other_core "core|core2/Other.cpp|db_lib")
set(BASE_db_lib "engine|db/Engine.cpp|PkgConfig::SQLITE")

set(failures "")

# run_case(name expected [ADD file line] [NEW file text] [LINKS target links]...): builds the
# clean tree, plants the faults, runs the check; expected is a text its failure must show, or
# PASS for a tree that must pass.
function(run_case name expected)
  set(tree "${WORK}/${name}")
  file(REMOVE_RECURSE "${tree}")
  foreach(entry IN LISTS BASE_FILES)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 path)
    list(GET parts 1 text)
    file(WRITE "${tree}/${path}" "${text}")
  endforeach()
  foreach(target IN LISTS BASE_TARGETS)
    set(T_${target} "${BASE_${target}}")
  endforeach()

  set(args ${ARGN})
  while(args)
    list(POP_FRONT args what first second)
    if(what STREQUAL "ADD")
      file(APPEND "${tree}/${first}" "${second}\n")
    elseif(what STREQUAL "NEW")
      file(WRITE "${tree}/${first}" "${second}\n")
    elseif(what STREQUAL "LINKS")
      string(REPLACE "|" ";" parts "${T_${first}}")
      list(GET parts 0 kind)
      list(GET parts 1 sources)
      set(T_${first} "${kind}|${sources}|${second}")
    else()
      message(FATAL_ERROR "${name}: unknown edit ${what}")
    endif()
  endwhile()

  set(manifest "set(LAYER_SOURCE_DIR \"${tree}\")\nset(LAYER_TARGETS \"${BASE_TARGETS}\")\n")
  foreach(target IN LISTS BASE_TARGETS)
    string(REPLACE "|" ";" parts "${T_${target}}")
    list(GET parts 0 kind)
    list(GET parts 1 sources)
    list(GET parts 2 links)
    string(REPLACE "," ";" sources "${sources}")
    string(REPLACE "," ";" links "${links}")
    string(REGEX MATCH "^[^/]+" folder "${sources}")
    string(APPEND manifest "set(LAYER_KIND_${target} \"${kind}\")\nset(LAYER_FOLDER_${target} \"${folder}\")\n"
                           "set(LAYER_SOURCES_${target} \"${sources}\")\nset(LAYER_LINKS_${target} \"${links}\")\n")
  endforeach()
  string(APPEND manifest "set(LAYER_GUI_HEADERS \"QWidget;qwidget.h;QPainter;QPushButton\")\n")
  file(WRITE "${WORK}/${name}.cmake" "${manifest}")

  execute_process(COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${WORK}/${name}.cmake" -P "${CHECK}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  if(expected STREQUAL "PASS")
    if(NOT result EQUAL 0)
      list(APPEND failures "${name}: the clean tree failed:\n${said}")
    endif()
  elseif(result EQUAL 0)
    list(APPEND failures "${name}: the check passed, expected it to report \"${expected}\"")
  else()
    string(FIND "${said}" "${expected}" at)
    if(at LESS 0)
      list(APPEND failures "${name}: expected \"${expected}\" in:\n${said}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

run_case(clean PASS)
run_case(folder_cycle "the folders include each other in a cycle: "
         ADD widgets/Helper.cpp "#include \"win/Window.h\"")
run_case(include_without_link "widgets/Helper.cpp (widgets_lib) includes core/Core.h of core_lib, which widgets_lib does not link"
         ADD widgets/Helper.cpp "#include \"core/Core.h\"")
run_case(link_upward "widgets_lib (widgets) links win_lib (window): a layer links only the layers below it"
         ADD widgets/Helper.h "#include \"win/Window.h\"" LINKS widgets_lib "win_lib,Qt6::Widgets")
run_case(window_link_cycle "the libraries link each other in a cycle: "
         ADD win/Window.cpp "#include \"win2/Other.h\"" LINKS win_lib "widgets_lib,core_lib,win2_lib")
run_case(engine_includes_qt "db/Engine.cpp (db_lib, engine) includes the Qt header <QString>"
         ADD db/Engine.cpp "#include <QString>")
run_case(engine_header_includes_qt "db/Types.h (db_lib, engine) includes the Qt header <QtCore/QList>"
         ADD db/Types.h "#include <QtCore/QList>")
run_case(engine_links_qt "db_lib (engine) links Qt6::Core: this layer uses no Qt"
         LINKS db_lib "PkgConfig::SQLITE,Qt6::Core")
run_case(core_includes_widget "core/Core.cpp (core_lib, window-free core) includes the widget or GUI header <QWidget>"
         ADD core/Core.cpp "#include <QWidget>")
run_case(core_includes_widget_by_module "includes the widget or GUI header <QtWidgets/QPushButton>"
         ADD core/Core.h "#include <QtWidgets/QPushButton>")
run_case(core_links_widgets "core_lib (window-free core) links Qt6::Widgets: a core uses QtCore alone"
         LINKS core_lib "db_lib,Qt6::Widgets")
run_case(window_links_unused_core "win_lib links other_core but includes none of its headers"
         LINKS win_lib "widgets_lib,core_lib,other_core")
run_case(stray_file "win/Stray.cpp belongs to no library"
         NEW win/Stray.cpp "#include \"win/Window.h\"")
run_case(program_includes_tests "win/Window.cpp (win_lib) includes tests/Check.h, which is no part of the program"
         ADD win/Window.cpp "#include \"tests/Check.h\"")

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "the layering check passes the clean tree and reports every planted fault")
