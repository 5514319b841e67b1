# The launcher's fonts, from Debian packages (scripts/setup), copied under
# the names the launcher looks for into assets/fonts/ beside an executable.
# A missing font is skipped: the launcher falls back to ImGui's own font.
set(PSX_LAUNCHER_FONTS
  "/usr/share/fonts/truetype/lato/Lato-Regular.ttf=LatoLatin-Regular.ttf"
  "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf=NotoSansJP-Subset.ttf"
  "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf=NotoSansSymbols2-Regular.ttf")

function(psx_launcher_assets target)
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
