# tyvo_app_archive(<target> APPLICATION <executable target> OUTPUT <zip path> [ALL])
# Builds an application archive as the download server offers it: the installer first, as
# "TyvoFirmwareInstall.exe", then "TyvoFirmware.inf", "TyvoFirmware.cat" and the application as
# "TyvoFirmware.exe", all at the top level and with their Unix modes.


function(tyvo_app_archive target)
  cmake_parse_arguments(ARG "ALL" "APPLICATION;OUTPUT" "" ${ARGN})
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target}.files)
  set(inf ${PROJECT_SOURCE_DIR}/installer/TyvoFirmware.inf)
  set(cat ${PROJECT_SOURCE_DIR}/installer/TyvoFirmware.cat)
  get_filename_component(output_folder ${ARG_OUTPUT} DIRECTORY)
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:TyvoFirmwareInstaller> ${stage}/TyvoFirmwareInstall.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${inf} ${stage}/TyvoFirmware.inf
    COMMAND ${CMAKE_COMMAND} -E copy ${cat} ${stage}/TyvoFirmware.cat
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${ARG_APPLICATION}> ${stage}/TyvoFirmware.exe
    COMMAND ${CMAKE_COMMAND} -E rm -f ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_folder}
    # The order of the names is the order of the entries: the installer must come first.
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${ARG_OUTPUT} --format=zip
            TyvoFirmwareInstall.exe TyvoFirmware.inf TyvoFirmware.cat TyvoFirmware.exe
    DEPENDS TyvoFirmwareInstaller ${ARG_APPLICATION} ${inf} ${cat}
    COMMENT "Packing ${ARG_OUTPUT}"
    VERBATIM)
  if(ARG_ALL)
    add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
  else()
    add_custom_target(${target} DEPENDS ${ARG_OUTPUT})
  endif()
endfunction()
