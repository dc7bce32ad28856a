# The layers of kmqt: each folder of src/ and the folders directly below it. The one table both
# the libraries' links (kmqt_link_layer) and the include check (check_layers.cmake) are drawn
# from: a folder's files may include its own folder and everything below it, nothing else; the
# table itself has no loop, since a folder builds only on the folders listed before it.
#
# A door (KMQT_DOORS) is seen, but not through: a folder that builds on it may include the door's
# own headers, never those of the folders below the door (unless it builds on them by another
# way). The program (base up to shell) builds only on platform/dos, the C runtime and DOS: so
# no file of the program includes a platform/pc header or names the machine. Links still follow
# the table all the way down.
#
#   folder             folders directly below it
set(KMQT_LAYERS
  "platform/cpu      :"
  "platform/pc       : platform/cpu"
  "platform/config   : platform/pc"
  "platform/bios     : platform/pc"
  "platform/dos      : platform/pc"
  "platform/boot     : platform/bios platform/dos platform/config"
  "platform/frontend : platform/bios platform/dos platform/config"
  "platform/frontend/web : platform/frontend"
  "platform/debug    : platform/frontend"
  "base              : platform/dos"
  "errorlog          : base"
  "runs              : errorlog"
  "modules           : runs"
  "setup             : platform/dos"
  "shell             : modules setup"
  "app               : shell platform/frontend platform/boot platform/debug"
)
set(KMQT_DOORS platform/dos)

# kmqt_layers_parse(): sets KMQT_LAYER_FOLDERS and, per folder F, KMQT_BELOW_<F> (direct),
# KMQT_LINKED_<F> (everything below, transitively) and KMQT_REACH_<F> (what F's files may include:
# the same, but not through a door). Fails on a folder named twice, a folder below that is not in
# the table, or a loop.
macro(kmqt_layers_parse)
  set(KMQT_LAYER_FOLDERS "")
  foreach(_kl_row ${KMQT_LAYERS})
    string(REGEX REPLACE "^ *([^ :]+) *:(.*)$" "\\1" _kl_folder "${_kl_row}")
    string(REGEX REPLACE "^ *([^ :]+) *:(.*)$" "\\2" _kl_below "${_kl_row}")
    string(STRIP "${_kl_below}" _kl_below)
    separate_arguments(_kl_below UNIX_COMMAND "${_kl_below}")
    if(_kl_folder IN_LIST KMQT_LAYER_FOLDERS)
      message(FATAL_ERROR "cmake/layers.cmake: ${_kl_folder} is named twice")
    endif()
    foreach(_kl_b ${_kl_below})
      if(NOT _kl_b IN_LIST KMQT_LAYER_FOLDERS)
        message(FATAL_ERROR "cmake/layers.cmake: ${_kl_folder} builds on ${_kl_b}, which is not above it in the table (a folder builds only on those listed before it)")
      endif()
    endforeach()
    # Each folder may only build on folders listed before it, so the table has no loop.
    list(APPEND KMQT_LAYER_FOLDERS ${_kl_folder})
    set(KMQT_BELOW_${_kl_folder} ${_kl_below})
    set(_kl_reach ${_kl_below})
    set(_kl_linked ${_kl_below})
    foreach(_kl_b ${_kl_below})
      list(APPEND _kl_linked ${KMQT_LINKED_${_kl_b}})
      if(NOT _kl_b IN_LIST KMQT_DOORS)
        list(APPEND _kl_reach ${KMQT_REACH_${_kl_b}})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES _kl_reach)
    list(REMOVE_DUPLICATES _kl_linked)
    set(KMQT_REACH_${_kl_folder} ${_kl_reach})
    set(KMQT_LINKED_${_kl_folder} ${_kl_linked})
  endforeach()
endmacro()

# The library of a folder: platform/pc -> kmqt_pc, base -> kmqt_base, app -> the kmqt binary.
function(kmqt_layer_target folder out)
  if(folder STREQUAL "app")
    set(${out} kmqt PARENT_SCOPE)
  else()
    get_filename_component(name ${folder} NAME)
    set(${out} kmqt_${name} PARENT_SCOPE)
  endif()
endfunction()

# kmqt_link_layer(FOLDER [PRIVATE]): links the folder's library to the libraries of the folders
# directly below it in the table (PUBLIC for libraries, PRIVATE for the binary).
function(kmqt_link_layer folder)
  kmqt_layers_parse()
  if(NOT folder IN_LIST KMQT_LAYER_FOLDERS)
    message(FATAL_ERROR "kmqt_link_layer: ${folder} is not in cmake/layers.cmake")
  endif()
  kmqt_layer_target(${folder} target)
  set(scope PUBLIC)
  if(folder STREQUAL "app")
    set(scope PRIVATE)
  endif()
  foreach(b ${KMQT_BELOW_${folder}})
    kmqt_layer_target(${b} dep)
    target_link_libraries(${target} ${scope} ${dep})
  endforeach()
endfunction()
