# cmake -DSOURCE_DIR=<repository> -P CheckLayering.cmake
# Fails when a core folder includes upwards (docs/architecture.md): robot math below the
# solver, the solver below the mocap link and output, the mocap link below output and the
# pipelines, and none of them reaching into app/, the editor, the programs or the engine's GL parts.
set(above_everything "app|editor|tools|engine/src/(scene|renderer|resources|gizmo|app)")
set(rules
  "robot|${above_everything}|retarget|mocap|output"
  "retarget|${above_everything}|mocap|output"
  "mocap|${above_everything}|output"
  "output|${above_everything}")
set(offences "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(POP_FRONT parts folder)
  list(JOIN parts "|" forbidden)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${forbidden})/")
    foreach(line IN LISTS includes)
      file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
      string(APPEND offences "\n  ${shown}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(offences)
  message(FATAL_ERROR "Core folders include upwards:${offences}")
endif()
message(STATUS "Core folders include downwards only")
