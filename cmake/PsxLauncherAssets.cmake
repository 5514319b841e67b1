# The launcher's fonts, from Debian packages (scripts/setup), copied under
# the names the launcher looks for into assets/fonts/ beside an executable.
# A missing font is skipped: the launcher falls back to ImGui's own font.
set(PSX_LAUNCHER_FONTS
  "/usr/share/fonts/truetype/lato/Lato-Regular.ttf=LatoLatin-Regular.ttf"
  "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf=NotoSansJP-Subset.ttf"
  "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf=NotoSansSymbols2-Regular.ttf")

# The launcher's pictures, drawn at build time by a script of our own into
# one folder, copied as assets/img/ beside an executable.
set(PSX_LAUNCHER_ART_DIR ${CMAKE_BINARY_DIR}/launcher_art)
set(PSX_LAUNCHER_ART_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/mklauncherart.py)
set(_art)
foreach(name pad pad_analog pad_digital brand_psx memcard boxart verdict_ok verdict_warn verdict_bad verdict_none)
  list(APPEND _art ${PSX_LAUNCHER_ART_DIR}/${name}.tga)
endforeach()
add_custom_command(OUTPUT ${_art}
  COMMAND ${Python3_EXECUTABLE} ${PSX_LAUNCHER_ART_SCRIPT} ${PSX_LAUNCHER_ART_DIR}
  DEPENDS ${PSX_LAUNCHER_ART_SCRIPT}
  COMMENT "Launcher pictures")
add_custom_target(psx_launcher_art DEPENDS ${_art})

function(psx_launcher_assets target)
  add_dependencies(${target} psx_launcher_art)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${PSX_LAUNCHER_ART_DIR}" "$<TARGET_FILE_DIR:${target}>/assets/img"
    VERBATIM)
  foreach(pair ${PSX_LAUNCHER_FONTS})
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 src)
    list(GET parts 1 name)
    if(EXISTS "${src}")
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${target}>/assets/fonts"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${src}" "$<TARGET_FILE_DIR:${target}>/assets/fonts/${name}"
        VERBATIM)
    endif()
  endforeach()
endfunction()
